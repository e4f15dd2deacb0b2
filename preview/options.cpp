// The preview's command line.
#include "preview/options.hpp"

#include <charconv>
#include <utility>

#include "preview/colour_names.hpp"
#include "units/number_text.hpp"

namespace zmf::preview {

namespace {

using zmf::io::Status;

// "210x297": a page of that width and height in millimetres, each from 10 to 5000.
std::optional<std::pair<double, double>> page_size_mm(std::string_view v) {
    // The first lower-case x divides the text; "210X297" has none and is no size.
    std::size_t by = v.find('x');
    if (by == std::string_view::npos) {
        return std::nullopt;
    }
    constexpr zmf::units::DecimalRule kSide{zmf::units::DecimalRule::Form::library, 10, 5000};
    // "210x297" is read as "210" and "297", both under the same rule. The x may be the last
    // character: substr(by + 1) then gives empty text rather than throwing, as by + 1 is at most
    // the length.
    std::optional<double> width = zmf::units::read_decimal(v.substr(0, by), kSide);
    std::optional<double> height = zmf::units::read_decimal(v.substr(by + 1), kSide);
    if (!width || !height) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

std::string lower_case(std::string_view text) {
    // Works on a copy, as a view's characters cannot be changed. Only A to Z are altered, whatever
    // the locale, so digits, # and the bytes of non-ASCII text stay as they are.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// A colour goes into the SVG as it is, so only #rgb, #rrggbb and SVG's colour names (in
// lower case, as given in any case) pass.
bool valid_colour(std::string_view c) {
    // colour_value knows names in lower case only, hence the lowering. The lowered text is dropped
    // again here, so whoever stores the colour must lower it once more, as set_pen_colour does.
    return colour_value(lower_case(c)).has_value();
}

// An option's failure as the command line says it: "--width: 'x' is no ...".
Status with_name(std::string_view option, const Status& set) {
    return set.ok() ? Status() : Status::failure(std::string(option) + ": " + set.message());
}

// "N=VALUE" with N from 1 to 8.
bool parse_pen_value(std::string_view text, std::size_t& pen, std::string_view& value) {
    // The = must be the second character, which makes the pen a single digit: "12=red" has it at 2
    // and "=red" at 0, and without one find gives npos. Testing this first also ensures that
    // text[0] exists and that substr(2) is within the text.
    std::size_t eq = text.find('=');
    if (eq != 1 || text[0] < '1' || text[0] > '8') {
        return false;
    }
    pen = static_cast<std::size_t>(text[0] - '0');
    // "3=#f80" gives pen 3 and "#f80". The value may be empty, as in "3=", and is left for the
    // pen's setter to judge; it is a view into text and lives no longer than that does.
    value = text.substr(2);
    return true;
}

// A pen's colour or width: "N=VALUE".
Status read_pen(std::string_view option, std::string_view text, PreviewOptions& options) {
    std::size_t pen = 0;
    std::string_view v;
    if (!parse_pen_value(text, pen, v)) {
        return Status::failure(std::string(option) + " takes N=VALUE with a pen N from 1 to 8");
    }
    int number = static_cast<int>(pen);
    // Every option other than --pen is taken for a width here, so a third option in the N=VALUE
    // form would need a case of its own. The table calls this with --pen and --pen-width alone.
    Status set = option == "--pen" ? set_pen_colour(number, v, options.picture)
                                   : set_pen_width(number, v, options.picture);
    // The setters know nothing of the command line, so the option's name is put before their
    // message: "--pen: 'foo' is no colour ...".
    return set.ok() ? set : Status::failure(std::string(option) + ": " + set.message());
}

using Option = zmf::cli::Option<PreviewOptions>;

// One table serves the command line, the help text and set_preview_option, so an option is added
// in one place. A row has the name, the word for its value (empty for a switch), the help and the
// function that reads it; --help and --version have a further flag set. The readers capture
// nothing and write only to the PreviewOptions they are given.
const Option kOptions[] = {
    {"--zmf-options", "\"OPTS\"",
     "the driver's options for a metafile, as zmf2rd reads them\n"
     "(for example \"-C21 -W0.5 -NF\")",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // Kept as one string, neither split nor checked at this point, so a wrong driver option
         // is not reported from here.
         o.zmf_options = std::string(v);
         return {};
     }},
    {"--pen", "N=COLOUR", "colour of pen N (1 to 8): #rgb, #rrggbb or an SVG colour name",
     [](std::string_view v, PreviewOptions& o) -> Status { return read_pen("--pen", v, o); }},
    {"--pen-width", "N=MM", "stroke width of pen N in millimetres, 0.01 to 10",
     [](std::string_view v, PreviewOptions& o) -> Status { return read_pen("--pen-width", v, o); }},
    {"--width", "MM", "stroke width of every pen, 0.01 to 10 [0.3]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // Pen 0 stands for every pen here, while --pen-width reaches the same setter with a
         // number from 1 to 8.
         return with_name("--width", rdgl::set_pen_width(o.picture.pens, 0, v));
     }},
    {"--pen-change-time", "SECONDS",
     "time a pen change takes, in the estimate, 0 to 3600 [4,\na carousel's]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         return with_name("--pen-change-time", rdgl::set_pen_change_time(o.picture.pens, v));
     }},
    {"--max-speed", "CM/S",
     "the plotter's fastest pen-down speed in cm/s, in the estimate\n(a VS above it draws at it), "
     "0.1 to 1000 [42]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         return with_name("--max-speed", rdgl::set_max_speed(o.picture.pens, 0, v));
     }},
    {"--pen-up-speed", "CM/S",
     "the plotter's pen-up speed in cm/s, in the estimate, 0.1 to 1000\n[42]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         return with_name("--pen-up-speed", rdgl::set_pen_up_speed(o.picture.pens, v));
     }},
    {"--page", "SIZE", "A4, A3, A2 or WxH (millimetres) page instead of the drawing's extent",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // The named sizes are width by height of an upright page; turning it is left to the
         // orientation, a separate field.
         if (v == "A4" || v == "a4") {
             o.picture.page_mm = {210, 297};
         } else if (v == "A3" || v == "a3") {
             o.picture.page_mm = {297, 420};
         } else if (v == "A2" || v == "a2") {
             // Only text that is none of the names is tried as WxH. A side out of range, as in
             // "5x297", gives no size and so ends in the same message as an unknown name.
             o.picture.page_mm = {420, 594};
         } else if (std::optional<std::pair<double, double>> size = page_size_mm(v)) {
             o.picture.page_mm = size;
         } else {
             return Status::failure("unknown page size '" + std::string(v) + "'");
         }
         return {};
     }},
    {"--fit", "", "scale a drawing that reaches beyond the page down to fit it",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.picture.fit_to_page = true;
         return {};
     }},
    {"--orientation", "WAY",
     "portrait, landscape or auto: with --fit, a drawing wider than tall on a page across "
     "[auto]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         using Orientation = PictureOptions::Orientation;
         if (v == "portrait") {
             o.picture.orientation = Orientation::portrait;
         } else if (v == "landscape") {
             o.picture.orientation = Orientation::landscape;
         } else if (v == "auto") {
             o.picture.orientation = Orientation::automatic;
         } else {
             return Status::failure("--orientation: '" + std::string(v) +
                                    "' is none of portrait, landscape, auto");
         }
         return {};
     }},
    {"--landscape", "", "the page across (with --page): --orientation landscape",
     [](std::string_view, PreviewOptions& o) -> Status {
         // Writes the same field as --orientation and --portrait, so of several such options the
         // one read last holds.
         o.picture.orientation = PictureOptions::Orientation::landscape;
         return {};
     }},
    {"--portrait", "", "the page upright (with --page): --orientation portrait",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.picture.orientation = PictureOptions::Orientation::portrait;
         return {};
     }},
    {"--travel", "", "draw pen-up travel as thin dashed lines",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.picture.show_travel = true;
         return {};
     }},
    {"--format", "FORMAT", "svg, pdf or png, whatever OUTPUT's extension (needed for -)",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // The names are matched exactly, so "SVG" is refused, unlike --page, which takes either
         // case of its letter.
         if (v == "svg") {
             o.format = PictureFormat::svg;
         } else if (v == "pdf") {
             o.format = PictureFormat::pdf;
         } else if (v == "png") {
             o.format = PictureFormat::png;
         } else {
             return Status::failure("unknown format '" + std::string(v) + "' (svg, pdf or png)");
         }
         return {};
     }},
    {"--dpi", "N", "a PNG's resolution in dots per inch, 10 to 2400 [150]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // On failure the resolution already in the options is left as it was.
         std::optional<int> dpi = zmf::units::read_whole<int>(v, {10, 2400});
         if (!dpi) {
             return Status::failure("--dpi: '" + std::string(v) +
                                    "' is no resolution from 10 to 2400");
         }
         o.render.dpi = *dpi;
         return {};
     }},
    {"--transparent", "", "a PNG without the white page behind the drawing",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.render.transparent = true;
         return {};
     }},
    {"--antialias", "WAY", "a PNG's edges: smooth, or none (each pixel one pen's) [smooth]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // Both words are checked before anything is set, so that the comparison below can take
         // whatever is not "smooth" for "none".
         if (v != "smooth" && v != "none") {
             return Status::failure("--antialias: '" + std::string(v) +
                                    "' is neither smooth nor none");
         }
         o.render.antialias = v == "smooth";
         return {};
     }},
    {"--output-dir", "DIR", "many inputs at once: each picture into DIR, named as its input",
     [](std::string_view v, PreviewOptions& o) -> Status {
         // An empty folder name has to be refused, since parse_options takes an empty output_dir
         // to mean that the option was not given.
         if (v.empty()) {
             return Status::failure("--output-dir takes a folder");
         }
         o.output_dir = std::string(v);
         return {};
     }},
    {"--text-font", "FONT", "stroke (labels as the plotter draws them) or plain (text) [stroke]",
     [](std::string_view v, PreviewOptions& o) -> Status {
         if (v == "stroke") {
             o.plain_text = false;
         } else if (v == "plain") {
             o.plain_text = true;
         } else {
             return Status::failure("--text-font: '" + std::string(v) +
                                    "' is neither stroke nor plain");
         }
         return {};
     }},
    {"--stats", "", "print plot statistics on the standard error",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.stats = true;
         return {};
     }},
    {"--help", "", "print this help and exit",
     [](std::string_view, PreviewOptions& o) -> Status {
         // Only notes the wish; parse_options sees it and returns before it counts the operands.
         o.help = true;
         return {};
     },
     true},
    {"--version", "", "print the version and exit",
     [](std::string_view, PreviewOptions& o) -> Status {
         o.version = true;
         return {};
     },
     true},
};

}  // namespace

namespace {

// "'VALUE' " and why it is wrong.
std::string quoted(std::string_view value, std::string_view why) {
    // Built up with +=, which takes a string_view directly: "foo" and a reason become "'foo' "
    // followed by the reason.
    std::string text(1, '\'');
    text += value;
    text += "' ";
    text += why;
    return text;
}

}  // namespace

Status set_pen_colour(int pen, std::string_view colour, PictureOptions& picture) {
    // A refused colour leaves the picture untouched. The pen's number is not checked here;
    // read_pen has already held it to 1 to 8.
    if (!valid_colour(colour)) {
        return Status::failure(
            quoted(colour, "is no colour (#rgb, #rrggbb or an SVG colour name)"));
    }
    // Stored in lower case, the form colour_value looks up: "Red" is kept as "red" and "#FF8800"
    // as "#ff8800".
    picture.pens.pen(pen).color = lower_case(colour);
    return {};
}

Status set_pen_width(int pen, std::string_view mm_text, PictureOptions& picture) {
    // The text is passed on unread, so the number's form and range are for the rdgl setter to
    // judge, and its status comes back unchanged.
    return rdgl::set_pen_width(picture.pens, pen, mm_text);
}

std::span<const zmf::cli::Option<PreviewOptions>> preview_option_table() {
    // The span looks into a constant array that lives as long as the program, so callers may keep
    // it.
    return kOptions;
}

std::string help_text() {
    return std::string(kHelpHead) + zmf::cli::help_lines(preview_option_table());
}

Status set_preview_option(std::string_view name, std::string_view value, PreviewOptions& options) {
    const Option* option = zmf::cli::find_option(preview_option_table(), name);
    // The option's own reader does the work, so a value set this way meets the same checks as one
    // from the command line. The message for an unknown name adds the two dashes itself.
    return option != nullptr ? option->read(value, options)
                             : Status::failure("rdgl2svg has no option --" + std::string(name));
}

Status parse_options(const std::vector<std::string_view>& args, PreviewOptions& options) {
    // The readers write into options while the arguments are gone through, so after a failure
    // options may already hold the values of earlier arguments. What comes back is the operands,
    // as views.
    zmf::io::Result<std::vector<std::string_view>> read =
        zmf::cli::read_command_line("rdgl2svg", preview_option_table(), args, options);
    // With --help or --version the operands do not matter, so "rdgl2svg --help" must return before
    // their number is checked, or it would fail for a missing operand.
    if (!read.ok() || options.help || options.version) {
        return read.status();
    }
    const std::vector<std::string_view>& operands = read.value();
    // With a folder given, all operands are inputs, however many, and options.output is not set;
    // without one there are exactly an input and an output.
    if (!options.output_dir.empty()) {
        if (operands.empty()) {
            return Status::failure("rdgl2svg: missing operand\n");
        }
        for (std::string_view operand : operands) {
            // Each picture is named after its input, and "-" offers no name to use.
            if (operand == "-") {
                return Status::failure(
                    "rdgl2svg: with --output-dir every input is a file, not -\n");
            }
            // Inputs are added as they are met, so "a b -" fails with a and b already in the list;
            // it is complete only when the call succeeds.
            options.inputs.emplace_back(operand);
        }
        return {};
    }
    // Here "-" passes like any other operand, as only the number of them is checked.
    if (operands.size() != 2) {
        return Status::failure(
            "rdgl2svg: " +
            std::string(operands.size() < 2 ? "missing operand" : "too many operands") + "\n");
    }
    // Copied into strings of their own, so the options do not depend on the argument text staying
    // alive.
    options.input = std::string(operands[0]);
    options.output = std::string(operands[1]);
    return {};
}

}  // namespace zmf::preview
