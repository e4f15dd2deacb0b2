// Device URIs of the rdgl backend.
#include "cups/device_uri.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace zmf::cups {

namespace {

// The settings a queue's URI may carry. A journal or resume file is not among them: the
// backend runs with root's rights, and a URI must not name files for it to write.
constexpr std::array<std::string_view, 9> kParameters = {
    "baud", "data", "parity", "stop", "handshake", "buffer", "block", "reply-timeout", "timeout",
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes %XX escapes; a NUL is refused, and so is an escaped "/" in a path, which would
// let a name that looks like one folder's reach into another.
std::optional<std::string> percent_decoded(std::string_view text, bool path = false) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0' || (path && decoded == '/')) {
            return std::nullopt;
        }
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

}  // namespace

DeviceUri parse_device_uri(std::string_view uri) {
    DeviceUri result;
    std::string prefix = std::string(kScheme) + ":";
    if (uri.substr(0, prefix.size()) != prefix) {
        result.error = "the device URI '" + std::string(uri) + "' does not begin with " + prefix;
        return result;
    }
    uri.remove_prefix(prefix.size());
    // rdgl:///dev/ttyUSB0 names the same port as rdgl:/dev/ttyUSB0; a port is on this
    // machine, so a host (rdgl://host/...) is none.
    if (uri.substr(0, 3) == "///") {
        uri.remove_prefix(2);
    } else if (uri.substr(0, 2) == "//") {
        result.error =
            "the device URI names a host; the rdgl backend drives a port of this "
            "machine, as in rdgl:/dev/ttyUSB0";
        return result;
    }
    std::size_t query = uri.find('?');
    std::optional<std::string> port = percent_decoded(uri.substr(0, query), true);
    if (!port) {
        result.error =
            "the device URI's port has an escaped '/' or NUL; name the port plainly, "
            "as in rdgl:/dev/ttyUSB0";
        return result;
    }
    if (port->empty() || port->front() != '/') {
        result.error =
            "the device URI must name the port's full path, as in "
            "rdgl:/dev/ttyUSB0?baud=9600&handshake=query";
        return result;
    }
    result.port = *port;
    if (query == std::string_view::npos) {
        return result;
    }
    std::string_view parameters = uri.substr(query + 1);
    while (!parameters.empty()) {
        std::size_t end = parameters.find_first_of("&+");
        std::string_view item = parameters.substr(0, end);
        parameters = end == std::string_view::npos ? "" : parameters.substr(end + 1);
        if (item.empty()) {
            continue;
        }
        std::size_t equals = item.find('=');
        std::string_view name = item.substr(0, equals);
        std::optional<std::string> value =
            percent_decoded(equals == std::string_view::npos ? "" : item.substr(equals + 1));
        if (std::find(kParameters.begin(), kParameters.end(), name) == kParameters.end()) {
            result.error = "the device URI's setting '" + std::string(name) +
                           "' is none of baud, data, parity, stop, handshake, buffer, block, "
                           "reply-timeout and timeout";
            return result;
        }
        if (equals == std::string_view::npos || !value || value->empty()) {
            result.error = "the device URI's setting '" + std::string(name) + "' has no value";
            return result;
        }
        result.sender_options.push_back("--" + std::string(name));
        result.sender_options.push_back(*value);
    }
    return result;
}

std::string discovered_uri(std::string_view port) {
    return std::string(kScheme) + ":" + std::string(port) + "?baud=9600&handshake=auto";
}

}  // namespace zmf::cups
