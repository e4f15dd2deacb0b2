// The sender's command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/serial_line.hpp"

namespace rdgl::send {

enum class Handshake { automatic, query, xonxoff, rtscts, enqack, none };
using zmf::Parity;
enum class ProgressStyle { automatic, lines, quiet };

struct SendOptions {
    bool help = false;
    bool version = false;
    bool probe = false;
    std::string stream;  // "-" for the standard input
    std::string device;
    Handshake handshake = Handshake::automatic;
    zmf::LineSettings line;      // its flow control is set from the handshake in use
    std::optional<long> buffer;  // the plotter's buffer size, where it does not tell
    long block = 80;             // ENQ/ACK block size
    double reply_timeout = 2;    // seconds to wait for an answer
    double timeout = 30;         // seconds the plotter may take nothing
    ProgressStyle progress = ProgressStyle::automatic;
    bool pen_change = false;
    bool check_errors = false;  // ask ESC . E at the end under any handshake
    std::string journal;
    std::string resume;
};

inline constexpr std::string_view kUsageLine =
    "Usage: rdglsend [options] STREAM DEVICE\n"
    "       rdglsend --probe [options] DEVICE\n"
    "Try 'rdglsend --help' for more information.\n";

inline constexpr std::string_view kHelp =
    "Usage: rdglsend [options] STREAM DEVICE\n"
    "       rdglsend --probe [options] DEVICE\n"
    "Sends an RD-GL I plotter stream (a file, or - for the standard input) to the plotter on\n"
    "DEVICE (a serial port, a printer port or USB printer, or a file), paced by the\n"
    "plotter's own handshake.\n"
    "  --handshake MODE   auto (default on a serial port), query, xonxoff, rtscts, enqack, none\n"
    "  --baud N           line speed [9600]; --data 7|8 [8]; --parity none|even|odd [none];\n"
    "                     --stop 1|2 [1]\n"
    "  --buffer N         the plotter's buffer in bytes, where it does not answer ESC . L\n"
    "  --check-errors     ask the plotter for its last error at the end (always under query)\n"
    "  --block N          ENQ/ACK block size [80]\n"
    "  --reply-timeout S  seconds to wait for the plotter's answer [2]\n"
    "  --timeout S        seconds the plotter may take nothing before the plot stops [30]\n"
    "  --progress         progress as plain lines; --quiet: none\n"
    "  --pen-change       hold before each pen change and ask for the pen\n"
    "  --journal FILE     keep how far the plotter has drawn in FILE\n"
    "  --resume FILE      go on from where FILE says the plotter got to\n"
    "  --probe            ask the plotter who it is and how to pace it\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n";

// Reads args (without the program name) into options; returns an error message for a usage
// error, or an empty string.
std::string parse_send_options(const std::vector<std::string_view>& args, SendOptions& options);

}  // namespace rdgl::send
