// The backend's device URI: the port and the sender's pacing settings, for example
// rdgl:/dev/ttyUSB0?baud=9600&handshake=query.
#pragma once

#include <string>
#include <string_view>

#include "io/result.hpp"
#include "send/options.hpp"

namespace zmf::requests {

inline constexpr std::string_view kScheme = "rdgl";

struct DeviceUri {
    std::string port;
    // The sender's options with the line's and the pacing's settings the parameters give;
    // the rest as the sender's defaults have them.
    zmf::send::SendOptions settings;
};

// Reads "rdgl:PORT" or "rdgl://PORT" with parameters after "?", separated by "&" or "+"
// (as Debian's serial backend writes them), each name=value, %XX escapes decoded. Only the
// port's and the pacing's settings may be set: baud, data, parity, stop, handshake, buffer,
// block, reply-timeout, timeout; their values are read, and checked, by the sender's own
// rules. A failure says what is wrong with the URI.
zmf::io::Result<DeviceUri> parse_device_uri(std::string_view uri);

// The URI the backend lists for a serial port found on this machine.
std::string discovered_uri(std::string_view port);

}  // namespace zmf::requests
