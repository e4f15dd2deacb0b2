// A plain HTTP client for the tests that drive the real rdgld: a request and its answer, and
// the station's event stream read as it comes. Its unit is the only one of the tests that
// includes Boost.Beast.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zmf::test {

struct HttpReply {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request to 127.0.0.1:port, with a body and headers.
HttpReply http_request(uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {});

// A port nothing listens on just now.
uint16_t free_port();

// Reads the station's event stream until seen(the text so far) is true or the time is up;
// returns the text read.
std::string read_events_until(uint16_t port, const std::function<bool(const std::string&)>& seen,
                              std::chrono::milliseconds limit);

}  // namespace zmf::test
