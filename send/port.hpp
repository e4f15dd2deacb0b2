// The device a plot goes to: a serial port set up raw with the line settings and flow control
// the pacing needs, a printer port or USB printer, a named pipe, or a regular file; and the
// stop that Ctrl-C, kill or a hang-up asks for.
#pragma once

#include <optional>
#include <string>

#include "io/byte_channel.hpp"
#include "io/descriptor.hpp"
#include "io/ending_signals.hpp"
#include "io/serial_line.hpp"
#include "io/serial_port.hpp"
#include "io/status.hpp"
#include "send/options.hpp"

namespace zmf::send {

enum class DeviceKind { serial, printer, pipe, file };

// What a DEVICE may be. The print queue's backend runs as root and may open only a plotter's
// port; rdglsend also writes to a named pipe or copies to a regular file.
enum class DevicePolicy { device_or_file, plotter_port_only };

// The device, open: a serial port, which alone holds its descriptor and settings; or a
// printer port, a named pipe or a copy file, each a descriptor of its own.
struct Port {
    DeviceKind kind = DeviceKind::file;
    std::string path;
    std::optional<zmf::io::SerialPort> serial;  // kind serial
    zmf::io::Descriptor other;                  // kind printer, pipe or file (once made)
    std::string holder;  // who holds the port, where it was busy and the kernel tells

    // What a link to the device talks through.
    zmf::io::ByteChannel& channel() {
        return serial ? static_cast<zmf::io::ByteChannel&>(*serial) : other;
    }
};

// Opens the device at path, creating and emptying nothing: a serial port for reading and
// writing, another character device or a named pipe for writing (a pipe waits up to
// open_timeout seconds for its reader). A regular file, or a missing one outside /dev, is
// left unopened with kind file, for open_copy_file once every check has passed. A missing
// device under /dev is an error: an unplugged adapter is no file to create. Under
// plotter_port_only only a serial port (of the tty driver, not a console) or a printer port
// (lp, usb/lp) is taken, checked on the opened descriptor, and the path must be clean.
// A failure's fault is refused when the policy refused the path, missing when, under
// plotter_port_only, the port is not there (an unplugged adapter), busy when another program
// holds the port (its plot is never mixed with this one).
zmf::io::Status open_port(const std::string& path, Port& port, DevicePolicy policy,
                          double open_timeout);

// Creates or empties the regular file that port names (kind file) and opens it for writing.
zmf::io::Status open_copy_file(Port& port);

// Raw mode with the line's settings (io/serial_port.hpp); the settings the port had are put
// back by close_port or by a signal that ends the run.
zmf::io::Status set_up_serial(Port& port, const zmf::io::LineSettings& line);

// Puts the port's old settings back and closes it.
void close_port(Port& port);

// The stop asked for by SIGINT, SIGTERM or SIGHUP (0 while none was); the other signals that
// end a process put the port's settings back before they do.
using zmf::io::stop_signal;
void watch_signals();

}  // namespace zmf::send
