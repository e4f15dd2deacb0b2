// The station's API as a table of routes: for each request, its method and path, whether it
// needs a session, what of its body it reads, and the handler that gives the answer as a
// value. Only the server (http_server.cpp) touches the socket: it reads a small body whole
// before the handler runs, streams an upload into a file when the upload's handler asks,
// and sends what the handler returns. The event stream is the one route that is no answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "requests/pairs.hpp"
#include "station/access.hpp"
#include "station/api_answers.hpp"
#include "station/station.hpp"

namespace zmf::station {

// What a handler knows of its request.
struct ApiRequest {
    std::string_view method;
    std::vector<std::string_view> parts;  // the path's parts after "api"
    const zmf::requests::Pairs& query;
    std::string_view cookie;
    std::string_view authorization;
    std::string_view peer;  // the client's address
    bool over_tls = false;
    std::uint64_t content_length = 0;
    std::string body;  // a small body, read whole
    // Streams the upload's body into the file at path (the upload's route only): nothing
    // where it came whole, else why not (too large, cut short, the disk full), the file gone.
    std::function<std::optional<Refusal>(const std::string& path)> receive;
};

// What a route reads of the body: none (a stray one is read and dropped first), a small one
// whole, the upload (streamed by its handler), or nothing at all as the event stream.
enum class BodyUse { none, small, upload, events };

struct Services {
    Station& station;
    Access& access;
};

struct Route {
    std::string_view method;
    // The path's parts after "api"; ":id" is a job's number, ":name" any one part, ":file" one
    // of a job's files.
    std::vector<std::string_view> pattern;
    bool needs_session = true;
    BodyUse body = BodyUse::none;
    Response (*handle)(Services& services, const ApiRequest& request) = nullptr;
};

std::span<const Route> api_routes();

// The route for a method and the path's parts after "api", or none.
const Route* find_route(std::string_view method, const std::vector<std::string_view>& parts);

// The answer where no route is found: a job that is no number, an action that is none, or no
// such request at all.
Response no_route(std::string_view method, std::string_view path,
                  const std::vector<std::string_view>& parts);

// A job's number in a path; none for anything else.
std::optional<int64_t> number(std::string_view text);

}  // namespace zmf::station
