// Opening a character device (a serial port, a printer port, a USB printer) without waiting
// for a carrier line and without it becoming the controlling terminal; a port is held by one
// program at a time.
#pragma once

#include <sys/types.h>

#include <string>

#include "io/descriptor.hpp"
#include "io/result.hpp"

namespace zmf::io {

enum class DeviceAccess { write_only, read_write_or_write_only };

// The open device, blocking for reads and writes. A port that can only be written (a printer
// port) is opened for writing under read_write_or_write_only. A serial or printer port is
// taken for this program alone by a non-blocking flock on the device, given back when the
// descriptor is closed (a terminal is then taken further by SerialPort::take). A failure's
// fault is busy where another program holds the port (two plots never mix on one plotter),
// missing where the device is not there; its message the system's words. Other devices
// (/dev/null) are shared as ever.
Result<Descriptor> open_character_device(const std::string& path, DeviceAccess access);

// A parallel printer port (lp) or a USB printer (usb/lp, minors 0 to 15 of the USB major).
bool is_printer_port(dev_t device);

// Who holds the port at path, where the kernel's lock table tells: "process 1234 (rdgld)",
// or empty.
std::string port_holder(const std::string& path);

}  // namespace zmf::io
