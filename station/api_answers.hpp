// The API's answers as values: a status, a JSON body (or a file) and headers. Each of the
// station's refusals gets its status here, in one place (status_of), and its body: the
// station's words as "error", and a code with its values for the page to word in its reader's
// language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/refusal.hpp"

namespace zmf::station {

struct Response {
    enum class Kind { json, file };
    Kind kind = Kind::json;
    int status = 200;
    std::string body;  // the JSON
    std::string file;  // a file sent as the body (kind file), with its type
    std::string content_type;
    std::optional<Refusal> missing;  // a file's answer when it is gone before it is sent
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the kind's own
    bool close = false;                                        // the connection ends after it
};

Response json_answer(int status, std::string body, bool close = false);
// An answer with {"error": message}.
Response error_answer(int status, std::string_view message, bool close = false);
// The same with a code for the page to word in its language ({"error", "code"}).
Response coded_answer(int status, std::string_view message, std::string_view code,
                      bool close = false);

// The HTTP status of each refusal: 404 for what is not there, 409 for what the state of a
// job or plotter does not allow, 400 for what is wrong in the request, 413 and 415 for an
// upload the station does not take, 500 for the database, 503 for a picture on its way, 507
// for a full disk.
int status_of(const Refusal& refusal);
// The refusal's body: its values, "error" and, where it has one, "code".
std::string refusal_json(const Refusal& refusal);
Response refusal_answer(const Refusal& refusal, bool close = false);

}  // namespace zmf::station
