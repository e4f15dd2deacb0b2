// Finding serial ports.
#include "cups/serial_ports.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "io/serial_port.hpp"

namespace zmf::cups {

namespace {

bool starts_with(const std::string& name, const char* prefix) {
    return name.rfind(prefix, 0) == 0;
}

}  // namespace

std::vector<std::string> serial_ports(const std::string& class_dir) {
    std::vector<std::string> ports;
    std::error_code ec;
    // With the error code, a class_dir that cannot be opened gives an empty loop and so an empty
    // list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(class_dir, ec)) {
        std::string name = entry.path().filename().string();
        bool usb = starts_with(name, "ttyUSB") || starts_with(name, "ttyACM");
        bool built_in = starts_with(name, "ttyS");
        // The kernel also lists terminals with no device entry behind them; those are passed over.
        if ((!usb && !built_in) || !std::filesystem::exists(entry.path() / "device", ec)) {
            continue;
        }
        std::string path = "/dev/" + name;
        // A ttyS name can exist without a UART, so only built-in ports get this further check.
        if (built_in && !io::SerialPort::has_uart(path)) {
            continue;
        }
        ports.push_back(path);
    }
    // Directory order is unspecified. The sort is by characters, so /dev/ttyS10 comes before
    // /dev/ttyS2.
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace zmf::cups
