// Device URIs of the rdgl backend.
#include "requests/device_uri.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "requests/pairs.hpp"
#include "requests/percent_decoding.hpp"

namespace zmf::requests {

namespace {

// The settings a queue's URI may carry. A journal or resume file is not among them: the
// backend runs with root's rights, and a URI must not name files for it to write.
constexpr std::array<std::string_view, 12> kParameters = {
    "baud",          "data",    "parity",          "stop",      "handshake",    "buffer", "block",
    "reply-timeout", "timeout", "pen-change-time", "max-speed", "pen-up-speed",
};

}  // namespace

zmf::io::Result<DeviceUri> parse_device_uri(std::string_view uri) {
    using zmf::io::Status;
    DeviceUri result;
    std::string prefix = std::string(kScheme) + ":";
    if (uri.substr(0, prefix.size()) != prefix) {
        return io::Status::failure("the device URI '" + std::string(uri) +
                                   "' does not begin with " + prefix);
    }
    uri.remove_prefix(prefix.size());
    // rdgl:///dev/ttyUSB0 names the same port as rdgl:/dev/ttyUSB0; a port is on this
    // machine, so a host (rdgl://host/...) is none.
    if (uri.substr(0, 3) == "///") {
        uri.remove_prefix(2);
    } else if (uri.substr(0, 2) == "//") {
        return io::Status::failure(
            "the device URI names a host; the rdgl backend drives a port of this "
            "machine, as in rdgl:/dev/ttyUSB0");
    }
    std::size_t query = uri.find('?');
    std::optional<std::string> port = percent_decoded(uri.substr(0, query), {.path = true});
    if (!port) {
        return io::Status::failure(
            "the device URI's port has an escaped '/' or NUL; name the port plainly, "
            "as in rdgl:/dev/ttyUSB0");
    }
    if (port->empty() || port->front() != '/') {
        return io::Status::failure(
            "the device URI must name the port's full path, as in "
            "rdgl:/dev/ttyUSB0?baud=9600&handshake=query");
    }
    result.port = *port;
    if (query == std::string_view::npos) {
        return result;
    }
    for (const RawPair& item : split_pairs(uri.substr(query + 1), "&+")) {
        if (item.name.empty() && !item.has_value) {
            continue;
        }
        std::string_view name = item.name;
        std::optional<std::string> value = percent_decoded(item.value);
        if (std::find(kParameters.begin(), kParameters.end(), name) == kParameters.end()) {
            return io::Status::failure(
                "the device URI's setting '" + std::string(name) +
                "' is none of baud, data, parity, stop, handshake, buffer, block, "
                "reply-timeout, timeout, pen-change-time, max-speed and pen-up-speed");
        }
        if (!item.has_value || !value || value->empty()) {
            return io::Status::failure("the device URI's setting '" + std::string(name) +
                                       "' has no value");
        }
        if (io::Status set = zmf::send::set_send_option(name, *value, result.settings); !set.ok()) {
            // The value itself is not repeated: decoded, it may hold a line end.
            return io::Status::failure("the device URI's setting '" + std::string(name) +
                                       "' cannot be used: " + set.message());
        }
    }
    return result;
}

std::string discovered_uri(std::string_view port) {
    return std::string(kScheme) + ":" + std::string(port) + "?baud=9600&handshake=auto";
}

}  // namespace zmf::requests
