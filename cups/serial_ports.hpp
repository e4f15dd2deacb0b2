// The serial ports of this machine, for the backend's device discovery.
#pragma once

#include <string>
#include <vector>

namespace zmf::cups {

// The ports, as /dev paths in name order: USB serial adapters (ttyUSB*, ttyACM*) and the
// built-in ports (ttyS*) that have hardware behind them. class_dir is where the kernel lists
// its terminals, /sys/class/tty.
std::vector<std::string> serial_ports(const std::string& class_dir = "/sys/class/tty");

}  // namespace zmf::cups
