// The settings of a serial line as a value, and a line set up raw with them: every byte goes
// through unchanged, in both directions.
#pragma once

#include <string>

namespace zmf {

enum class Parity { none, even, odd };

// How the line itself holds the sender back: by XON/XOFF bytes from the plotter, by the CTS
// wire, or not at all (the plotter's own handshake, if any, is above the line).
enum class FlowControl { none, xonxoff, rtscts };

struct LineSettings {
    long baud = 9600;
    int data_bits = 8;
    Parity parity = Parity::none;
    int stop_bits = 1;
    FlowControl flow = FlowControl::none;
};

// Sets the terminal fd raw (no echo, no output processing, no line editing, no signals from
// input bytes, reads that return at once) with the line's settings. Returns the reason of a
// failure ("the port cannot run at 31250 baud"), empty on success.
std::string apply_line_settings(int fd, const LineSettings& line);

}  // namespace zmf
