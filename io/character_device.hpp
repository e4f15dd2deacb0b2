// Opening a character device (a serial port, a printer port, a USB printer) without waiting
// for a carrier line and without it becoming the controlling terminal.
#pragma once

#include <string>

namespace zmf {

enum class DeviceAccess { write_only, read_write_or_write_only };

// The open descriptor, blocking for reads and writes, or -1 with errno set. A port that can
// only be written (a printer port) is opened for writing under read_write_or_write_only.
int open_character_device(const std::string& path, DeviceAccess access);

}  // namespace zmf
