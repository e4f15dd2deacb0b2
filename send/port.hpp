// The device a plot goes to: a serial port set up raw with the line settings and flow control
// the pacing needs, a printer port or USB printer, or a regular file; and the stop that
// Ctrl-C, kill or a hang-up asks for.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

#include "send/options.hpp"

namespace rdgl::send {

enum class DeviceKind { serial, printer, file };

struct Port {
    int fd = -1;
    DeviceKind kind = DeviceKind::file;
    termios saved{};
    bool settings_saved = false;
};

// Opens path for reading and writing (a serial port), writing (another character device), or
// as a file that is created or emptied. Returns an error text, empty on success.
std::string open_port(const std::string& path, Port& port);

// Raw mode (no echo, no output processing, no line editing, no signals from input bytes),
// the line settings of the options, and the flow control of the handshake: IXON for
// xonxoff, CRTSCTS for rtscts, none otherwise. The old settings are kept to be put back.
std::string set_up_serial(Port& port, const SendOptions& options, Handshake handshake);

// Puts the port's old settings back and closes it.
void close_port(Port& port);

// The stop asked for by SIGINT, SIGTERM or SIGHUP (0 while none was); the other signals that
// end a process put the port's settings back before they do.
extern volatile sig_atomic_t stop_signal;
void watch_signals(const Port& port);

}  // namespace rdgl::send
