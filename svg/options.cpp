// svg2rd's command line, read by the GNU conventions from its table.
#include "svg/options.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

#include "units/number_text.hpp"

namespace zmf::svg {

namespace {

using Option = zmf::cli::Option<CommandLine>;
using zmf::io::Status;

// A decimal number from lowest to highest (digits, a point, a sign; no exponent, hex,
// infinity or NaN), or none.
bool read_decimal(std::string_view text, double lowest, double highest, double& value) {
    // The text is parsed into a local optional, so value is written only on success. Readers that
    // pass a request field straight in, such as --margin and --scale, rely on this to keep the
    // earlier setting when the text is refused.
    std::optional<double> v =
        zmf::units::read_decimal(text, {.lowest = lowest, .highest = highest, .sign = true});
    if (v) {
        value = *v;
    }
    return v.has_value();
}

// Builds the refusal for a value outside its range, the option's name first: --tolerance with 5
// gives "--tolerance: '5' is no distance in millimetres from 0.001 to 1". The wording of what must
// therefore follow on from "is no".
Status no(std::string_view option, std::string_view value, std::string_view what) {
    return Status::failure(std::string(option) + ": '" + std::string(value) + "' is no " +
                           std::string(what));
}

// "210x297": millimetres from 10 to 5000 each.
bool read_page_size(std::string_view v, std::pair<double, double>& size) {
    // Splits at the first x, so "210x297" gives 210 and 297, while in "210x297x5" the second part
    // is "297x5", which is no decimal number and is refused. size.first may already be set when
    // the second part fails, so size counts only when this returns true.
    std::size_t by = v.find('x');
    return by != std::string_view::npos && read_decimal(v.substr(0, by), 10, 5000, size.first) &&
           read_decimal(v.substr(by + 1), 10, 5000, size.second);
}

// Each entry holds the option's name, the name of its value (empty for a plain switch), its help
// text and the reader that stores the value. A reader that refuses its value leaves the
// CommandLine as it was, and one called again replaces what it set before, except --pen-map, which
// adds to it.
const Option kOptions[] = {
    {"--pens", "TABLE",
     "the pens, as N=COLOUR/MM/CM_S,... (1=black/0.3/20,2=red):\n"
     "each colour goes to the nearest [the usual eight, 0.3 mm]",
     [](std::string_view v, CommandLine& o) -> Status {
         zmf::io::Result<preview::NamedPens> table = preview::read_pen_table(v);
         if (!table.ok()) {
             return Status::failure("--pens: " + table.message());
         }
         // The whole table is replaced, not merged with an earlier one. The pens of the request
         // are not touched here; settle_pens makes them from this table later.
         o.pen_table = table.value();
         return {};
     }},
    {"--pen-map", "MAP",
     "colours set to pens by hand, as COLOUR=PEN,...\n"
     "('#c00000=2,white=0'); pen 0 leaves a colour out",
     [](std::string_view v, CommandLine& o) -> Status {
         zmf::io::Result<PenMap> map = read_pen_map(v);
         if (!map.ok()) {
             return Status::failure("--pen-map: " + map.message());
         }
         // Maps add up over several uses, with one entry for each colour: a colour set again loses
         // its earlier pair first, so #c00000=2 followed by #c00000=3 leaves only pen 3.
         for (const auto& set : map.value()) {
             std::erase_if(o.pen_map, [&](const auto& had) { return had.first == set.first; });
             o.pen_map.push_back(set);
         }
         return {};
     }},
    {"--tolerance", "MM", "how far a curve's chords may stray, 0.001 to 1 [0.0125]",
     [](std::string_view v, CommandLine& o) -> Status {
         double mm = 0;
         if (!read_decimal(v, 0.001, 1, mm)) {
             return no("--tolerance", v, "distance in millimetres from 0.001 to 1");
         }
         // The drawing works in plotter units of 0.025 mm, so 0.0125 mm becomes 0.5, the default
         // in DrawingSettings.
         o.request.drawing.tolerance = mm * kUnitsPerMm;
         return {};
     }},
    {"--fill", "WAY", "fills drawn as outline, hatch, both or none [both]",
     [](std::string_view v, CommandLine& o) -> Status {
         FillMode& fill = o.request.drawing.fill;
         if (v == "outline") {
             fill = FillMode::outline;
         } else if (v == "hatch") {
             fill = FillMode::hatch;
         } else if (v == "both") {
             fill = FillMode::both;
         } else if (v == "none") {
             fill = FillMode::none;
         } else {
             return Status::failure("--fill: '" + std::string(v) +
                                    "' is none of outline, hatch, both, none");
         }
         return {};
     }},
    {"--hatch-spacing", "MM", "hatching lines apart, 0.05 to 20 [the pen's width]",
     [](std::string_view v, CommandLine& o) -> Status {
         double mm = 0;
         if (!read_decimal(v, 0.05, 20, mm)) {
             return no("--hatch-spacing", v, "spacing in millimetres from 0.05 to 20");
         }
         // Setting the optional is what overrides the pen's width as the spacing; 0.05 mm, the
         // least allowed, is 2 plotter units.
         o.request.drawing.hatch_spacing = mm * kUnitsPerMm;
         return {};
     }},
    {"--hatch-angle", "DEGREES", "the hatching's angle to the x axis, -360 to 360 [45]",
     [](std::string_view v, CommandLine& o) -> Status {
         double degrees = 0;
         if (!read_decimal(v, -360, 360, degrees)) {
             return no("--hatch-angle", v, "angle in degrees from -360 to 360");
         }
         // The setting is in radians: 45 degrees becomes 0.785398, the default.
         o.request.drawing.hatch_angle = degrees * std::numbers::pi / 180;
         return {};
     }},
    {"--page", "SIZE",
     "A4, A3, A2, WxH (millimetres) or plotter: the page at\n"
     "the plotter's origin, nothing drawn beyond it [plotter]",
     [](std::string_view v, CommandLine& o) -> Status {
         // An empty page_mm stands for the plotter's own area, so "plotter" has to clear a size
         // that an earlier --page set. The names are tried before the WxH form, and sizes are kept
         // in millimetres, width first.
         std::optional<std::pair<double, double>>& page = o.request.placing.page_mm;
         std::pair<double, double> size;
         if (v == "A4" || v == "a4") {
             page = {{210, 297}};
         } else if (v == "A3" || v == "a3") {
             page = {{297, 420}};
         } else if (v == "A2" || v == "a2") {
             page = {{420, 594}};
         } else if (v == "plotter") {
             page.reset();
         } else if (read_page_size(v, size)) {
             page = size;
         } else {
             return Status::failure("unknown page size '" + std::string(v) + "'");
         }
         return {};
     }},
    {"--orientation", "WAY",
     "portrait, landscape or auto: which way a page lies;\n"
     "auto with --fit turns it to the drawing [auto]",
     [](std::string_view v, CommandLine& o) -> Status {
         using Orientation = Placing::Orientation;
         Orientation& way = o.request.placing.orientation;
         if (v == "portrait") {
             way = Orientation::portrait;
         } else if (v == "landscape") {
             way = Orientation::landscape;
         } else if (v == "auto") {
             way = Orientation::automatic;
         } else {
             return Status::failure("--orientation: '" + std::string(v) +
                                    "' is none of portrait, landscape, auto");
         }
         return {};
     }},
    {"--fit", "", "scale a drawing larger than the page down to fit it",
     [](std::string_view, CommandLine& o) -> Status {
         o.request.placing.fit = true;
         return {};
     }},
    {"--centre", "", "put the drawing in the middle of the page",
     [](std::string_view, CommandLine& o) -> Status {
         o.request.placing.centre = true;
         return {};
     }},
    {"--rotate", "DEGREES", "turn it by 0, 90, 180 or 270 degrees, anticlockwise [0]",
     [](std::string_view v, CommandLine& o) -> Status {
         int degrees = -1;
         auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), degrees);
         // Comparing end with the text's end refuses trailing characters, as in "90deg", which
         // from_chars alone would accept as 90. It also reads a minus sign, so -90 has to be
         // refused by the range, as 360 is.
         if (error != std::errc{} || end != v.data() + v.size() || degrees < 0 ||
             degrees % 90 != 0 || degrees >= 360) {
             return Status::failure("--rotate: '" + std::string(v) +
                                    "' is none of 0, 90, 180, 270");
         }
         o.request.placing.rotate_degrees = degrees;
         return {};
     }},
    {"--margin", "MM", "the page's edge kept free, 0 to 500 [0]",
     [](std::string_view v, CommandLine& o) -> Status {
         if (!read_decimal(v, 0, 500, o.request.placing.margin_mm)) {
             return no("--margin", v, "margin in millimetres from 0 to 500");
         }
         return {};
     }},
    {"--scale", "FACTOR", "draw at this times its size, 0.001 to 1000 [1]",
     [](std::string_view v, CommandLine& o) -> Status {
         if (!read_decimal(v, 0.001, 1000, o.request.placing.scale)) {
             return no("--scale", v, "factor from 0.001 to 1000");
         }
         return {};
     }},
    {"--optimise", "", "order the paths as rdglopt does [on]",
     [](std::string_view, CommandLine& o) -> Status {
         // Shares one flag with --no-optimise, so whichever of the two is read last stands.
         o.request.optimise = true;
         return {};
     }},
    {"--no-optimise", "", "keep the paths in the drawing's order",
     [](std::string_view, CommandLine& o) -> Status {
         o.request.optimise = false;
         return {};
     }},
    {"--budget", "SECONDS",
     "time to spend shortening the travel, 0 to 3600 [a second\nfor each 100,000 paths, at "
     "most 1]",
     [](std::string_view v, CommandLine& o) -> Status {
         double seconds = 0;
         if (!read_decimal(v, 0, 3600, seconds)) {
             return no("--budget", v, "number of seconds from 0 to 3600");
         }
         o.request.optimise_budget_seconds = seconds;
         return {};
     }},
    {"--report", "", "print the colours, their pens and lengths on stderr",
     [](std::string_view, CommandLine& o) -> Status {
         o.report = true;
         return {};
     }},
    {"--help", "", "print this help and exit",
     [](std::string_view, CommandLine& o) -> Status {
         o.help = true;
         return {};
     },
     true},
    {"--version", "", "print the version and exit",
     [](std::string_view, CommandLine& o) -> Status {
         o.version = true;
         return {};
     },
     true},
};

}  // namespace

// The one table serves the command line, the help text and set_svg_option, so an entry added to it
// reaches all three. The span stays valid because the array is static.
std::span<const Option> svg_option_table() {
    return kOptions;
}

std::string help_text() {
    return std::string(kHelpHead) + zmf::cli::help_lines(svg_option_table());
}

// Sets one option outside a command line, by the same readers and ranges. It does not settle the
// pens: after --pens or --pen-map is set this way, settle_pens must run before the request's pens
// reflect it.
Status set_svg_option(std::string_view name, std::string_view value, CommandLine& options) {
    const Option* option = zmf::cli::find_option(svg_option_table(), name);
    return option != nullptr ? option->read(value, options)
                             : Status::failure("svg2rd has no option --" + std::string(name));
}

void settle_pens(CommandLine& options) {
    // This assignment replaces the pens whole, by_hand included, so the hand-set colours must be
    // copied in after it. Both sources are left unchanged, so calling this again after a further
    // option is harmless.
    options.request.pens = pens_of_table(options.pen_table);
    options.request.pens.by_hand = options.pen_map;
}

Status parse_options(const std::vector<std::string_view>& args, CommandLine& options) {
    zmf::io::Result<std::vector<std::string_view>> read =
        zmf::cli::read_command_line("svg2rd", svg_option_table(), args, options);
    // Help and version return before the operands are counted, so "svg2rd --help" succeeds without
    // file names. On this path input, output and the request's pens are not filled in.
    if (!read.ok() || options.help || options.version) {
        return read.status();
    }
    const std::vector<std::string_view>& operands = read.value();
    if (operands.size() != 2) {
        return Status::failure(
            "svg2rd: " +
            std::string(operands.size() < 2 ? "missing operand" : "too many operands") + "\n");
    }
    options.input = std::string(operands[0]);
    options.output = std::string(operands[1]);
    // Done once all options are read, so --pens and --pen-map may come in either order.
    settle_pens(options);
    return {};
}

}  // namespace zmf::svg
