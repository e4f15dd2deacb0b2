// The API's routes and their handlers.
#include "station/api_routes.hpp"

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "rdgl/jis_text.hpp"
#include "station/api_json.hpp"
#include "units/number_text.hpp"

namespace zmf::station {

namespace {

// Whether a job's name is one people can be shown: UTF-8 of at most 255 bytes, with no
// control characters.
bool is_fit_name(std::string_view name) {
    // The limit counts bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused. An empty name passes, as the loop below never runs, so an upload may leave its name
    // out.
    if (name.size() > 255) {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = rdgl::utf8_character_length(name, i);
        auto c = static_cast<unsigned char>(name[i]);
        // A length of 0 means that no character could be read at this place. It has to end the
        // loop here, for adding 0 to i would keep it at the same byte for ever.
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7f))) {
            return false;
        }
        i += length;
    }
    return true;
}

// Reads the number without checking that there is one. It may be called only from handlers whose
// route has ":id" as its second part, where part_matches has already read the same text with
// number().
int64_t job_of(const ApiRequest& request) {
    return *number(request.parts[1]);
}

// A view's answer: the view as JSON with the status, or the refusal.
template <typename T>
Response answer_of(const Answer<T>& answer, int status = 200) {
    // The refusal is dealt with first, as there is a value to read only in a good answer. The
    // status given by the caller is for success alone; a refusal brings its own from status_of.
    if (!answer.ok()) {
        return refusal_answer(answer.refusal());
    }
    // The type of the value chooses the JSON. A bare int64_t is taken for the id of a removed job,
    // so an action that returned some other number would be answered as a removal. Types not named
    // here go to list_json and must have an overload of it.
    if constexpr (std::is_same_v<T, int64_t>) {
        return json_answer(status, removed_json(answer.value()));
    } else if constexpr (std::is_same_v<T, JobView>) {
        return json_answer(status, job_json(answer.value()));
    } else if constexpr (std::is_same_v<T, PlotterView>) {
        return json_answer(status, plotter_json(answer.value()));
    } else {
        return json_answer(status, list_json(answer.value()));
    }
}

Response log_in(Services& s, const ApiRequest& request) {
    // Without a password there is no session to open: the answer has neither token nor cookie, and
    // the body is not looked at.
    if (!s.access.needs_login()) {
        return json_answer(200, "{\"login\":\"not needed\"}");
    }
    boost::system::error_code json_error;
    boost::json::value given = boost::json::parse(request.body, json_error);
    // Stays null for a body that is no JSON or no object, and for a password that is missing or no
    // string. All of these get a 400 before Access is asked, so they do not count as wrong
    // passwords. The pointer leads into given, which must outlive the call to log_in.
    const boost::json::string* password = nullptr;
    if (!json_error && given.is_object()) {
        if (boost::json::value* field = given.as_object().if_contains("password")) {
            password = field->if_string();
        }
    }
    if (password == nullptr) {
        return error_answer(400, "a login takes {\"password\": \"...\"}");
    }
    Access::Login login = s.access.log_in(std::string_view(*password), std::string(request.peer));
    switch (login.result) {
        case Access::Login::Result::opened: {
            // The token is handed out twice: in the body for a program that sends it as a bearer
            // token, and in the cookie for a browser. It is put into the JSON unescaped, so it
            // must not contain a quote or a backslash.
            Response response = json_answer(200, "{\"token\":\"" + login.token + "\"}");
            response.headers.emplace_back("Set-Cookie",
                                          s.access.cookie_for(login.token, request.over_tls));
            return response;
        }
        case Access::Login::Result::wrong:
            return error_answer(401, "wrong password");
        // Busy and wait are both 429 with a Retry-After; the code tells the page whether other
        // logins are in the way or this address has to wait.
        case Access::Login::Result::busy: {
            Response response =
                coded_answer(429, "the station is checking other logins; try again", "logins_busy");
            response.headers.emplace_back("Retry-After", std::to_string(login.wait_seconds));
            return response;
        }
        default: {
            Response response =
                coded_answer(429,
                             "too many wrong passwords from this address; try again in " +
                                 std::to_string(login.wait_seconds) + " s",
                             "login_wait");
            response.headers.emplace_back("Retry-After", std::to_string(login.wait_seconds));
            return response;
        }
    }
}

// Answers the same whether or not the request carried a live session. The session is ended in
// Access and the cookie in the browser; dropping the cookie alone would leave the token usable.
Response log_out(Services& s, const ApiRequest& request) {
    s.access.log_out(request.cookie, request.authorization);
    Response response = json_answer(200, "{\"logout\":true}");
    response.headers.emplace_back("Set-Cookie", Access::ended_cookie());
    return response;
}

// The upload: the query is checked before the body is read or asked for, so that a refused
// upload costs the client nothing but its header; then the body is streamed into a file of
// the spool within the limit.
Response upload(Services& s, const ApiRequest& request) {
    // Refusals up to the end of receive close the connection: bytes of the body may still be
    // coming, and on a kept connection they would be read as the next request.
    if (request.content_length > s.station.max_upload()) {
        return refusal_answer(refused::UploadTooLarge{}, true);
    }
    std::string plotter;
    std::string name;
    zmf::requests::Pairs options;
    // Any key other than "plotter" and "name" is taken as an option, and check_upload judges it.
    // ?plotter=a&name=b&x=2 gives one option, x with the value 2. When "plotter" or "name" comes
    // twice, the last one counts.
    for (const auto& [key, value] : request.query) {
        if (key == "plotter") {
            plotter = value;
        } else if (key == "name") {
            name = value;
        } else {
            options.emplace_back(key, value);
        }
    }
    if (!is_fit_name(name)) {
        return error_answer(400, "a job's name is UTF-8 text of at most 255 bytes", true);
    }
    if (std::optional<Refusal> refusal = s.station.check_upload(plotter, options)) {
        return refusal_answer(*refusal, true);
    }
    // The spool file's name links the two steps: receive fills the file, and add_job then makes
    // the job from it.
    std::string incoming = s.station.incoming_name();
    if (std::optional<Refusal> refusal = request.receive(incoming)) {
        return refusal_answer(*refusal, true);
    }
    // The body has been read by now, so a refusal from add_job need not close the connection.
    return answer_of(s.station.add_job(plotter, name, options, incoming), 201);
}

Response plotters(Services& s, const ApiRequest&) {
    return json_answer(200, list_json(s.station.plotters()));
}

// The route lets any text through as the plotter's name, so whether there is such a plotter is for
// the station to say.
Response probe(Services& s, const ApiRequest& request) {
    return answer_of(s.station.probe(request.parts[1]));
}

Response jobs(Services& s, const ApiRequest&) {
    return answer_of(s.station.jobs());
}

// A request about one job that the station answers by its number alone: the job, its
// removal, and the actions on it, with the status the action's success takes (202 for a
// pause or a stop, which the plot takes at its next instruction).
template <auto action, int status = 200>
Response for_job(Services& s, const ApiRequest& request) {
    // The station's method is a template argument, so each use in kRoutes is a plain function of
    // the type the table holds. A method fits when it takes the job's number and returns an Answer
    // that answer_of can write.
    return answer_of((s.station.*action)(job_of(request)), status);
}

// A PNG's width and height in pixels, from its header; none where the file is none.
std::optional<std::string> png_size(const std::string& path) {
    // A PNG starts with 8 bytes of signature, then the length and the name of its first chunk, 4
    // bytes each, then width and height at bytes 16 and 20. 24 bytes are therefore enough, and a
    // shorter file gives none. Only call this for a file known to be a PNG, as the signature is
    // not compared.
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        return std::nullopt;
    }
    auto number = [&](int at) {
        // PNG stores numbers with the highest byte first: 00 00 04 B0 is 4 * 256 + 176 = 1200.
        // Each byte is widened before its shift, as a high byte shifted by 24 does not fit a
        // signed int.
        return (uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) |
               (uint32_t{head[at + 2]} << 8) | uint32_t{head[at + 3]};
    };
    return std::to_string(number(16)) + "x" + std::to_string(number(20));
}

// A job's stream, its preview, or a picture drawn from it on demand.
Response job_file(Services& s, const ApiRequest& request) {
    std::string_view file = request.parts[2];
    // The two pictures are made on demand and so come from job_picture, which may answer that one
    // is still being drawn; the other names are files asked of job_file.
    bool drawn = file == "picture.pdf" || file == "picture.png";
    int64_t id = job_of(request);
    Answer<std::string> path =
        drawn ? s.station.job_picture(id, file) : s.station.job_file(id, file);
    if (!path.ok()) {
        Response answer = refusal_answer(path.refusal());
        // A picture on its way is a 503; the header has the client ask again in 5 seconds.
        if (std::holds_alternative<refused::PictureDrawing>(path.refusal())) {
            answer.headers.emplace_back("Retry-After", "5");
        }
        return answer;
    }
    Response response;
    response.kind = Response::Kind::file;
    response.file = path.value();
    // The file is opened for sending only after this handler has returned, and the job may be
    // removed in between. The refusal to answer with in that case is prepared here, where id and
    // name are known.
    response.missing = refused::NoFile{id, std::string(file)};
    // The last type is for the names left over, stream.rd and written.rd. A name added to
    // part_matches needs its type here too, or it is sent as plain bytes.
    response.content_type = file == "preview.svg"   ? "image/svg+xml"
                            : file == "picture.pdf" ? "application/pdf"
                            : file == "picture.png" ? "image/png"
                                                    : "application/octet-stream";
    // Keeps a browser to the type given above, so that it does not guess another from the content.
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // A picture of an upload is shown as an image, never run as a page of the station.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; style-src 'unsafe-inline'");
    if (file == "picture.png") {
        // Its size, which may be less than the drawing's own at 150 dpi: at most about 16
        // megapixels are drawn.
        if (std::optional<std::string> size = png_size(path.value())) {
            response.headers.emplace_back("X-Picture-Size", *size);
        }
    }
    return response;
}

// An SVG job's colours set to pens: the body is the map, COLOUR=PEN,...
Response pen_map(Services& s, const ApiRequest& request) {
    return answer_of(s.station.set_pen_map(job_of(request), request.body));
}

Response move(Services& s, const ApiRequest& request) {
    std::optional<int64_t> position;
    // The last position given counts, even if it is no number: position=3&position=x ends with
    // none and gets the 400. Whether a number such as 0 or 999 is a place in the queue is left to
    // the station.
    for (const auto& [key, value] : request.query) {
        if (key == "position") {
            position = number(value);
        }
    }
    if (!position) {
        return error_answer(400, "move takes position=N");
    }
    return answer_of(s.station.move(job_of(request), *position));
}

// No two entries match the same request, so their order does not matter now; find_route takes the
// first match, which counts as soon as two overlap. The "events" entry has no handler, so whoever
// serves a route must act on BodyUse::events before calling one. A handler that reads the
// request's body needs a BodyUse other than none.
const Route kRoutes[] = {
    {"POST", {"login"}, false, BodyUse::small, log_in},
    {"POST", {"logout"}, false, BodyUse::none, log_out},
    {"POST", {"jobs"}, true, BodyUse::upload, upload},
    {"GET", {"plotters"}, true, BodyUse::none, plotters},
    {"POST", {"plotters", ":name", "probe"}, true, BodyUse::none, probe},
    {"GET", {"jobs"}, true, BodyUse::none, jobs},
    {"GET", {"events"}, true, BodyUse::events, nullptr},
    {"GET", {"jobs", ":id"}, true, BodyUse::none, for_job<&Station::job>},
    {"DELETE", {"jobs", ":id"}, true, BodyUse::none, for_job<&Station::remove>},
    {"GET", {"jobs", ":id", ":file"}, true, BodyUse::none, job_file},
    {"POST", {"jobs", ":id", "plot"}, true, BodyUse::none, for_job<&Station::plot>},
    {"POST", {"jobs", ":id", "pause"}, true, BodyUse::none, for_job<&Station::pause, 202>},
    {"POST", {"jobs", ":id", "continue"}, true, BodyUse::none, for_job<&Station::carry_on>},
    {"POST", {"jobs", ":id", "skip-pen"}, true, BodyUse::none, for_job<&Station::skip_pen>},
    {"POST", {"jobs", ":id", "stop-here"}, true, BodyUse::none, for_job<&Station::stop_here>},
    {"POST", {"jobs", ":id", "resume"}, true, BodyUse::none, for_job<&Station::resume>},
    {"POST", {"jobs", ":id", "restart"}, true, BodyUse::none, for_job<&Station::restart>},
    {"POST", {"jobs", ":id", "as-written"}, true, BodyUse::none, for_job<&Station::as_written>},
    {"POST", {"jobs", ":id", "pen-map"}, true, BodyUse::small, pen_map},
    {"POST", {"jobs", ":id", "stop"}, true, BodyUse::none, for_job<&Station::stop, 202>},
    {"POST", {"jobs", ":id", "move"}, true, BodyUse::none, move},
};

// A part that fails here makes the whole route fail, so jobs/abc and jobs/7/other.txt never reach
// a handler. job_of and job_file count on that: the one on a readable number, the other on one of
// these five names.
bool part_matches(std::string_view pattern, std::string_view part) {
    if (pattern == ":id") {
        return number(part).has_value();
    }
    if (pattern == ":name") {
        return true;
    }
    if (pattern == ":file") {
        return part == "preview.svg" || part == "stream.rd" || part == "written.rd" ||
               part == "picture.pdf" || part == "picture.png";
    }
    return pattern == part;
}

}  // namespace

// Matching a route and reading its id both use this, so a part accepted as ":id" always reads as a
// number in job_of too.
std::optional<int64_t> number(std::string_view text) {
    // Digits ("-0" reads as 0).
    return zmf::units::read_whole<int64_t>(text, {.lowest = 0, .minus = true});
}

std::span<const Route> api_routes() {
    return kRoutes;
}

// The number of parts is compared first, which also keeps the index into the pattern within its
// range. GET with jobs, 7 passes over the POST routes and finds jobs/:id; GET with jobs, 7, plot
// meets only ":file" among the GET routes, fails there and gives null. The pointer leads into the
// static table, so the caller neither owns nor frees it.
const Route* find_route(std::string_view method, const std::vector<std::string_view>& parts) {
    for (const Route& route : kRoutes) {
        if (route.method != method || route.pattern.size() != parts.size()) {
            continue;
        }
        bool matches = true;
        for (std::size_t i = 0; i < parts.size() && matches; ++i) {
            matches = part_matches(route.pattern[i], parts[i]);
        }
        if (matches) {
            return &route;
        }
    }
    return nullptr;
}

// Words the 404 once find_route has found nothing. A bad job number is named before a bad action:
// POST jobs/x/fly says no job 'x', POST jobs/7/fly says no action 'fly', and GET jobs/7/fly falls
// through to the general text. A known action asked for with the wrong method is a 404 here as
// well.
Response no_route(std::string_view method, std::string_view path,
                  const std::vector<std::string_view>& parts) {
    if (parts.size() >= 2 && parts[0] == "jobs" && !number(parts[1])) {
        return error_answer(404, "no job '" + std::string(parts[1]) + "'");
    }
    if (parts.size() == 3 && parts[0] == "jobs" && method == "POST") {
        return error_answer(404, "no action '" + std::string(parts[2]) + "'");
    }
    return error_answer(404, "no such request: " + std::string(method) + " " + std::string(path));
}

}  // namespace zmf::station
