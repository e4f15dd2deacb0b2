// The backend's device URI: the port and the sender's pacing settings, for example
// rdgl:/dev/ttyUSB0?baud=9600&handshake=query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zmf::cups {

inline constexpr std::string_view kScheme = "rdgl";

struct DeviceUri {
    std::string port;
    // The sender's command-line options the parameters stand for: "--baud", "9600", ...
    std::vector<std::string> sender_options;
    std::string error;  // what is wrong with the URI; empty when nothing
};

// Reads "rdgl:PORT" or "rdgl://PORT" with parameters after "?", separated by "&" or "+"
// (as Debian's serial backend writes them), each name=value, %XX escapes decoded. Only the
// port's and the pacing's settings may be set: baud, data, parity, stop, handshake, buffer,
// block, reply-timeout, timeout; their values are read by the sender's own rules.
DeviceUri parse_device_uri(std::string_view uri);

// The URI the backend lists for a serial port found on this machine.
std::string discovered_uri(std::string_view port);

}  // namespace zmf::cups
