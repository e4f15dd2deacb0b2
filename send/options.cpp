// The sender's command line.
#include "send/options.hpp"

#include <optional>
#include <string>

#include "units/number_text.hpp"

namespace zmf::send {

namespace {

using zmf::io::Status;

using zmf::units::read_decimal;
using zmf::units::read_whole;

// Stores a value that was read; false, storing nothing, where there is none.
template <typename Value, typename Into>
bool stored(const std::optional<Value>& value, Into& into) {
    // On a failed read the target keeps its earlier value, so an option's default survives. The
    // cast fits the number to the target's type, as from long to the size_t of a pen number; the
    // range given to the reader is what keeps it in bounds.
    if (value) {
        into = static_cast<Into>(*value);
    }
    return value.has_value();
}

// A time: above 0 seconds and at most a day, written as the C++ library reads a double.
constexpr zmf::units::DecimalRule kSeconds{zmf::units::DecimalRule::Form::library, 0, 86400, true};

// Names match exactly, in lower case: "Auto" or an empty name gives no handshake, which the
// option's reader turns into a message listing the names.
std::optional<Handshake> handshake_named(std::string_view name) {
    if (name == "auto") {
        return Handshake::automatic;
    }
    if (name == "query") {
        return Handshake::query;
    }
    if (name == "xonxoff") {
        return Handshake::xonxoff;
    }
    if (name == "rtscts") {
        return Handshake::rtscts;
    }
    if (name == "enqack") {
        return Handshake::enqack;
    }
    if (name == "none") {
        return Handshake::none;
    }
    return std::nullopt;
}

// An option's failure as the command line says it: "--max-speed: 'x' is no ...".
Status with_name(std::string_view option, const Status& set) {
    // A success passes through as a plain success, so a reader can return the outcome of a pen
    // table setter in one expression.
    return set.ok() ? Status() : Status::failure(std::string(option) + ": " + set.message());
}

// Gives texts such as "--data takes 7 or 8", with no program name and no newline, as
// set_send_option may return them to another program.
Status takes(std::string_view option, std::string_view what) {
    return Status::failure(std::string(option) + " takes " + std::string(what));
}

using Option = zmf::cli::Option<SendOptions>;

// Each option once: its name, its value's name, its help and how it is read.
const Option kOptions[] = {
    {"--handshake", "MODE",
     "auto (the default on a serial port), query, xonxoff, rtscts,\nenqack or none",
     [](std::string_view v, SendOptions& o) -> Status {
         std::optional<Handshake> mode = handshake_named(v);
         // Tested before the assignment, so an unknown name leaves the handshake as it was.
         if (!mode) {
             return takes("--handshake", "auto, query, xonxoff, rtscts, enqack or none");
         }
         o.handshake = *mode;
         return {};
     }},
    {"--baud", "N", "line speed [9600]",
     [](std::string_view v, SendOptions& o) -> Status {
         // Checks only the range; nothing here asks whether the port can run at that speed. For
         // instance 9600 passes, while 40 is refused and leaves the speed unchanged.
         return stored(read_whole<long>(v, {50, 4000000}), o.line.baud)
                    ? Status()
                    : takes("--baud", "a line speed in baud");
     }},
    {"--data", "7|8", "data bits [8]",
     [](std::string_view v, SendOptions& o) -> Status {
         // Whole numbers from 7 to 8 are just the two allowed values, so no separate test is
         // needed.
         return stored(read_whole<int>(v, {7, 8}), o.line.data_bits) ? Status()
                                                                     : takes("--data", "7 or 8");
     }},
    {"--parity", "none|even|odd", "parity [none]",
     [](std::string_view v, SendOptions& o) -> Status {
         if (v == "none") {
             o.line.parity = Parity::none;
         } else if (v == "even") {
             o.line.parity = Parity::even;
         } else if (v == "odd") {
             o.line.parity = Parity::odd;
         } else {
             return takes("--parity", "none, even or odd");
         }
         return {};
     }},
    {"--stop", "1|2", "stop bits [1]",
     [](std::string_view v, SendOptions& o) -> Status {
         return stored(read_whole<int>(v, {1, 2}), o.line.stop_bits) ? Status()
                                                                     : takes("--stop", "1 or 2");
     }},
    {"--buffer", "N", "the plotter's buffer in bytes, where it does not answer ESC . L",
     [](std::string_view v, SendOptions& o) -> Status {
         // The target is an optional, which the cast in stored fills. Without the option it stays
         // empty, so "not given" remains distinct from any size.
         return stored(read_whole<long>(v, {1, 100000000}), o.buffer)
                    ? Status()
                    : takes("--buffer", "a buffer size in bytes");
     }},
    {"--check-errors", "", "ask the plotter for its last error at the end (always under query)",
     [](std::string_view, SendOptions& o) -> Status {
         o.check_errors = true;
         return {};
     }},
    {"--block", "N", "ENQ/ACK block size [80]",
     [](std::string_view v, SendOptions& o) -> Status {
         return stored(read_whole<long>(v, {1, 1000000}), o.block)
                    ? Status()
                    : takes("--block", "a block size in bytes");
     }},
    {"--reply-timeout", "S", "seconds to wait for the plotter's answer [2]",
     [](std::string_view v, SendOptions& o) -> Status {
         // The rule shared with --timeout refuses 0 and anything over a day: 0.5 passes, 90000
         // does not.
         return stored(read_decimal(v, kSeconds), o.reply_timeout)
                    ? Status()
                    : takes("--reply-timeout", "seconds");
     }},
    {"--timeout", "S", "seconds the plotter may take nothing before the plot stops [30]",
     [](std::string_view v, SendOptions& o) -> Status {
         return stored(read_decimal(v, kSeconds), o.timeout) ? Status()
                                                             : takes("--timeout", "seconds");
     }},
    {"--progress", "", "progress as plain lines",
     [](std::string_view, SendOptions& o) -> Status {
         // Shares one field with --quiet, so whichever of the two is read last decides.
         o.progress = ProgressStyle::lines;
         return {};
     }},
    {"--quiet", "", "no progress",
     [](std::string_view, SendOptions& o) -> Status {
         o.progress = ProgressStyle::quiet;
         return {};
     }},
    {"--pen-change-time", "SECONDS",
     "time a pen change takes, in the estimate, 0 to 3600 [4,\na carousel's]",
     [](std::string_view v, SendOptions& o) -> Status {
         // The pen table's setter judges the value and words the failure; only the option's name
         // is added here. The range and default in the help text are written by hand and must be
         // kept in step with it.
         return with_name("--pen-change-time", rdgl::set_pen_change_time(o.pens, v));
     }},
    {"--max-speed", "CM/S",
     "the plotter's fastest pen-down speed in cm/s, in the estimate\n(a VS above it draws at it), "
     "0.1 to 1000 [42]",
     [](std::string_view v, SendOptions& o) -> Status {
         return with_name("--max-speed", rdgl::set_max_speed(o.pens, 0, v));
     }},
    {"--pen-up-speed", "CM/S",
     "the plotter's pen-up speed in cm/s, in the estimate, 0.1 to 1000\n[42]",
     [](std::string_view v, SendOptions& o) -> Status {
         return with_name("--pen-up-speed", rdgl::set_pen_up_speed(o.pens, v));
     }},
    {"--pen-change", "", "hold before each pen change and ask for the pen",
     [](std::string_view, SendOptions& o) -> Status {
         o.pen_change = true;
         return {};
     }},
    {"--pen", "N=COLOUR",
     "the colour of pen N (1 to 8) that a pen change names [1=black,\n2=red, 3=green, "
     "4=blue, 5=magenta, 6=cyan, 7=yellow, 8=brown]",
     [](std::string_view v, SendOptions& o) -> Status {
         // The first equals sign splits the value: "3=green" gives pen 3 and the colour "green".
         std::size_t equals = v.find('=');
         std::size_t pen = 0;
         // The order matters. Without an equals sign, equals + 1 would wrap round to 0 and the
         // whole value would be tested as a colour, so that case is ruled out first. The pen is
         // read next, and "9=red" stops there, out of range.
         if (equals == std::string_view::npos ||
             !stored(read_whole<long>(v.substr(0, equals), {1, 8}), pen) ||
             !is_colour_word(v.substr(equals + 1))) {
             return takes("--pen",
                          "N=COLOUR, a pen from 1 to 8 and a colour such as darkgreen or "
                          "#336699");
         }
         // The pen is from 1 to 8 here and serves directly as the index. Repeating the option for
         // the same pen replaces the earlier colour.
         o.pen_colours[pen] = std::string(v.substr(equals + 1));
         return {};
     }},
    {"--journal", "FILE",
     "keep how far the plotter has drawn in FILE [one per stream in $XDG_STATE_HOME/rdglsend, "
     "removed when the plot ends well]",
     [](std::string_view v, SendOptions& o) -> Status {
         // An empty name is refused because parse_send_options takes an empty journal to mean that
         // the option was not given. The field is stored either way, so options should not be used
         // after a failure.
         o.journal = std::string(v);
         return v.empty() ? takes("--journal", "a file") : Status();
     }},
    {"--no-journal", "", "keep no journal: a stopped plot cannot be resumed",
     [](std::string_view, SendOptions& o) -> Status {
         o.no_journal = true;
         return {};
     }},
    {"--resume", "FILE", "go on from where FILE says the plotter got to",
     [](std::string_view v, SendOptions& o) -> Status {
         // Refused when empty for the same reason as --journal: the checks on options that clash
         // test whether this string is empty.
         o.resume = std::string(v);
         return v.empty() ? takes("--resume", "a file") : Status();
     }},
    {"--from-start", "",
     "plot the stream from its start even where its journal says it was\ncut (on a fresh sheet)",
     [](std::string_view, SendOptions& o) -> Status {
         o.from_start = true;
         return {};
     }},
    {"--probe", "", "ask the plotter who it is and how to pace it",
     [](std::string_view, SendOptions& o) -> Status {
         o.probe = true;
         return {};
     }},
    {"--help", "", "print this help and exit",
     [](std::string_view, SendOptions& o) -> Status {
         // Once this is set, parse_send_options returns before it checks clashes and operands, so
         // --help works without a STREAM or DEVICE.
         o.help = true;
         return {};
     },
     true},
    {"--version", "", "print the version and exit",
     [](std::string_view, SendOptions& o) -> Status {
         o.version = true;
         return {};
     },
     true},
};

}  // namespace

// The table has static storage, so the span stays valid after the call. Command line, help text
// and set_send_option all use it, and an option added there reaches all three.
std::span<const zmf::cli::Option<SendOptions>> send_option_table() {
    return kOptions;
}

std::string help_text() {
    return std::string(kHelpHead) + zmf::cli::help_lines(send_option_table());
}

Status set_send_option(std::string_view name, std::string_view value, SendOptions& options) {
    // The name comes without dashes and the failure message puts them back. Only this one value is
    // checked: clashes such as --no-journal with --journal are found in parse_send_options alone,
    // so a caller setting options here must avoid them itself.
    const Option* option = zmf::cli::find_option(send_option_table(), name);
    return option != nullptr ? option->read(value, options)
                             : Status::failure("rdglsend has no option --" + std::string(name));
}

Status parse_send_options(const std::vector<std::string_view>& args, SendOptions& options) {
    zmf::io::Result<std::vector<std::string_view>> read =
        zmf::cli::read_command_line("rdglsend", send_option_table(), args, options);
    // The table's readers have filled options by now. A failure, or a request for help or the
    // version, ends here, since the checks below concern only a real run.
    if (!read.ok() || options.help || options.version) {
        return read.status();
    }
    const std::vector<std::string_view>& operands = read.value();
    // Both --journal and --resume name a journal file, which --no-journal rules out. The check
    // comes after all options are read, so their order on the command line does not matter.
    if (options.no_journal && (!options.journal.empty() || !options.resume.empty())) {
        return Status::failure("rdglsend: --no-journal cannot go with --journal or --resume\n");
    }
    // One asks for the whole stream and the other for the rest of it, so neither could be honoured
    // without ignoring the other.
    if (options.from_start && !options.resume.empty()) {
        return Status::failure("rdglsend: --from-start cannot go with --resume\n");
    }
    // A probe sends no stream and so needs just the device; a plot needs both.
    std::size_t wanted = options.probe ? 1 : 2;
    // A probe gets one message for too few and too many alike. For a plot, one operand is reported
    // as missing and three as too many. This check also makes the indexing below valid.
    if (operands.size() != wanted) {
        return Status::failure("rdglsend: " +
                               std::string(options.probe ? "--probe takes one DEVICE"
                                           : operands.size() < 2
                                               ? "missing operand: a STREAM and a DEVICE are needed"
                                               : "too many operands") +
                               "\n");
    }
    if (options.probe) {
        options.device = std::string(operands[0]);
    } else {
        // The operands are views of the arguments; copying them into strings lets options outlive
        // args. The stream comes first, so the order of the two assignments' indexes is the
        // command's syntax.
        options.stream = std::string(operands[0]);
        options.device = std::string(operands[1]);
    }
    return {};
}

}  // namespace zmf::send
