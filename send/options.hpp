// The sender's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gnu_options.hpp"
#include "io/serial_line.hpp"
#include "io/status.hpp"
#include "rdgl/pen_table.hpp"
#include "send/pen_colours.hpp"

namespace zmf::send {

enum class Handshake { automatic, query, xonxoff, rtscts, enqack, none };
using zmf::io::Parity;
enum class ProgressStyle { automatic, lines, quiet };

struct SendOptions {
    bool help = false;
    bool version = false;
    bool probe = false;
    std::string stream;  // "-" for the standard input
    std::string device;
    Handshake handshake = Handshake::automatic;
    zmf::io::LineSettings line;  // its flow control is set from the handshake in use
    std::optional<long> buffer;  // the plotter's buffer size, where it does not tell
    long block = 80;             // ENQ/ACK block size
    double reply_timeout = 2;    // seconds to wait for an answer
    double timeout = 30;         // seconds the plotter may take nothing
    ProgressStyle progress = ProgressStyle::automatic;
    bool pen_change = false;
    PenColours pen_colours;     // --pen N=COLOUR: the colours the pen prompts name
    bool check_errors = false;  // ask ESC . E at the end under any handshake
    std::string journal;
    std::string resume;
    bool no_journal = false;  // --no-journal: none, not even the default one
    // The plotter's pens, for the estimate (speeds, pen changes) and the prompts.
    rdgl::PenTable pens;
    // --from-start: plotted from its start even where a journal says that the stream was cut
    bool from_start = false;
};

inline constexpr std::string_view kUsageLine =
    "Usage: rdglsend [options] STREAM DEVICE\n"
    "       rdglsend --probe [options] DEVICE\n"
    "Try 'rdglsend --help' for more information.\n";

// The help's head, before its lines of options.
inline constexpr std::string_view kHelpHead =
    "Usage: rdglsend [options] STREAM DEVICE\n"
    "       rdglsend --probe [options] DEVICE\n"
    "Sends an RD-GL I plotter stream (a file, or - for the standard input) to the plotter on\n"
    "DEVICE (a serial port, a printer port or USB printer, or a file), paced by the\n"
    "plotter's own handshake.\n";

// Each of the sender's options, once.
std::span<const zmf::cli::Option<SendOptions>> send_option_table();

// --help's text: the head, then a line for each option of the table.
std::string help_text();

// Sets the option named (without its dashes: "baud", "handshake") by the command line's own
// rules, for a program that takes the settings from elsewhere (a device URI). A failure says
// why the value is wrong ("--baud takes a line speed in baud"), or that no such option is.
zmf::io::Status set_send_option(std::string_view name, std::string_view value,
                                SendOptions& options);

// Reads args (without the program name) into options; a failure's message is the usage
// error.
zmf::io::Status parse_send_options(const std::vector<std::string_view>& args, SendOptions& options);

}  // namespace zmf::send
