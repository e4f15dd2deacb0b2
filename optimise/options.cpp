// The optimiser's command line, read by the GNU conventions from its table.
#include "optimise/options.hpp"

#include <charconv>
#include <cmath>

#include "units/number_text.hpp"

namespace zmf::optimise {

namespace {

using Option = zmf::cli::Option<CommandLine>;
using zmf::io::Status;

// A decimal number from lowest to highest, as the C++ library writes one, or none.
bool read_decimal(std::string_view text, double lowest, double highest, double& value) {
    // The bounds go to the library reader, so text that is no number and a number out of range
    // both come back as an empty optional.
    std::optional<double> v = zmf::units::read_decimal(
        text,
        {.form = zmf::units::DecimalRule::Form::library, .lowest = lowest, .highest = highest});
    // On failure value keeps what it held, so a refused argument doesn't overwrite a default.
    if (v) {
        value = *v;
    }
    return v.has_value();
}

// An option's failure as the command line says it: "--width: 'x' is no ...".
Status with_name(std::string_view option, const Status& set) {
    // A success passes through without a message. The name is added here because one setter can
    // serve several options: set_pen_width is behind both --width and --pen-width.
    return set.ok() ? Status() : Status::failure(std::string(option) + ": " + set.message());
}

// Each entry holds the option's name, its argument's name (empty where it takes none), its help
// text and the function that stores it in CommandLine. A default in square brackets is only help
// text: the [1] of --budget repeats the initial budget_seconds in OptimiseOptions, so the two must
// change together.
const Option kOptions[] = {
    {"--pens", "", "group the elements by pen, for fewer pen changes",
     [](std::string_view, CommandLine& o) -> Status {
         // Only noted here; parse_options turns it into group_by_pen once all arguments are read,
         // so the order of --pens and --travel doesn't matter.
         o.pens_given = true;
         return {};
     }},
    {"--travel", "", "order each pen's elements for less pen-up travel",
     [](std::string_view, CommandLine& o) -> Status {
         o.travel_given = true;
         return {};
     }},
    {"--no-reverse", "", "never draw a path backwards",
     [](std::string_view, CommandLine& o) -> Status {
         o.optimise.reverse = false;
         return {};
     }},
    {"--budget", "SECONDS", "time to spend shortening the travel, 0 to 3600 [1]",
     [](std::string_view v, CommandLine& o) -> Status {
         // read_decimal returns only a bool, so the message is built here and not by with_name.
         if (!read_decimal(v, 0, 3600, o.optimise.budget_seconds)) {
             return Status::failure("--budget: '" + std::string(v) +
                                    "' is no number of seconds from 0 to 3600");
         }
         return {};
     }},
    {"--width", "MM", "every pen's stroke width in millimetres, 0.01 to 10 [0.3]",
     [](std::string_view v, CommandLine& o) -> Status {
         // Pen number 0 stands for every pen here, which is why --pen-width accepts only 1 to 8.
         return with_name("--width", set_pen_width(o.optimise.pens, 0, v));
     }},
    {"--pen-width", "N=MM", "pen N's stroke width in millimetres (N from 1 to 8), 0.01 to 10",
     [](std::string_view v, CommandLine& o) -> Status {
         // The length is tested first, so that v[0] and v[1] exist and at least one character
         // follows the '='. The pen is a single digit: "12=0.5" fails because v[1] is '2'.
         if (v.size() < 3 || v[1] != '=' || v[0] < '1' || v[0] > '8') {
             return Status::failure("--pen-width takes N=MM with a pen N from 1 to 8");
         }
         // "3=0.5" sets pen 3 ('3' - '0') from the text "0.5".
         return with_name("--pen-width", set_pen_width(o.optimise.pens, v[0] - '0', v.substr(2)));
     }},
    {"--pen-change-time", "SECONDS",
     "time a pen change takes, in the estimate, 0 to 3600 [4,\na carousel's]",
     [](std::string_view v, CommandLine& o) -> Status {
         return with_name("--pen-change-time", rdgl::set_pen_change_time(o.optimise.pens, v));
     }},
    {"--max-speed", "CM/S",
     "the plotter's fastest pen-down speed in cm/s, in the estimate\n(a VS above it draws at it), "
     "0.1 to 1000 [42]",
     [](std::string_view v, CommandLine& o) -> Status {
         return with_name("--max-speed", rdgl::set_max_speed(o.optimise.pens, 0, v));
     }},
    {"--pen-up-speed", "CM/S",
     "the plotter's pen-up speed in cm/s, in the estimate, 0.1 to 1000\n[42]",
     [](std::string_view v, CommandLine& o) -> Status {
         return with_name("--pen-up-speed", rdgl::set_pen_up_speed(o.optimise.pens, v));
     }},
    {"--report", "", "print pen changes, travel and time before and after on the standard error",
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

// The span points into a table of static storage, so it stays valid after the return. Help and
// parsing both use it, so they can't list different options.
std::span<const Option> optimiser_option_table() {
    return kOptions;
}

std::string help_text() {
    return std::string(kHelpHead) + zmf::cli::help_lines(optimiser_option_table());
}

// Options are stored as they are read, so after a failure the caller may find some of them already
// set.
Status parse_options(const std::vector<std::string_view>& args, CommandLine& options) {
    zmf::io::Result<std::vector<std::string_view>> read =
        zmf::cli::read_command_line("rdglopt", optimiser_option_table(), args, options);
    // This comes before the operand count, so that --help or --version succeeds without INPUT and
    // OUTPUT, and before read.value(), which is taken only from a successful read.
    if (!read.ok() || options.help || options.version) {
        return read.status();
    }
    const std::vector<std::string_view>& operands = read.value();
    // Both choices start as true, so with neither option both stay on. With --pens alone,
    // group_by_pen becomes true and shorten_travel false.
    if (options.pens_given || options.travel_given) {
        options.optimise.group_by_pen = options.pens_given;
        options.optimise.shorten_travel = options.travel_given;
    }
    // Exactly two are needed: none or one is reported as missing, three or more as too many.
    if (operands.size() != 2) {
        return Status::failure(
            "rdglopt: " +
            std::string(operands.size() < 2 ? "missing operand" : "too many operands") + "\n");
    }
    options.input = std::string(operands[0]);
    options.output = std::string(operands[1]);
    return {};
}

}  // namespace zmf::optimise
