// Opening a character device (a serial port, a printer port, a USB printer) without waiting
// for a carrier line and without it becoming the controlling terminal; a port is held by one
// program at a time.
#pragma once

#include <sys/types.h>

#include <string>

namespace zmf {

enum class DeviceAccess { write_only, read_write_or_write_only };

// The open descriptor, blocking for reads and writes, or -1 with errno set. A port that can
// only be written (a printer port) is opened for writing under read_write_or_write_only.
// A serial or printer port is taken for this program alone (a non-blocking flock on the
// device and, on a terminal, TIOCEXCL) until its descriptor is closed: one that another
// program holds is -1 with errno EBUSY, so that two plots never mix on one plotter. Other
// devices (/dev/null) are shared as ever.
int open_character_device(const std::string& path, DeviceAccess access);

// A parallel printer port (lp) or a USB printer (usb/lp, minors 0 to 15 of the USB major).
bool is_printer_port(dev_t device);

// Gives a port back for others to open (TIOCNXCL on a terminal); closing it does the rest.
void release_character_device(int fd);

// Who holds the port at path, where the kernel's lock table tells: "process 1234 (rdgld)",
// or empty.
std::string port_holder(const std::string& path);

}  // namespace zmf
