// The settings of a serial line as a value: its speed, its frame and how the line itself holds
// the sender back. Terminal (terminal.hpp) applies them.
#pragma once

namespace zmf::io {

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

}  // namespace zmf::io
