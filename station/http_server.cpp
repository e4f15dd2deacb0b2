// The station's HTTP interface, on Boost.Beast: a thread for each client (at most
// HttpLimits::connections at once, and a few from one address), on a small stack; a whole
// header within its deadline, each read and write of a body with a time limit, an idle
// connection closed; the request line and headers limited, and an upload streamed to a file
// in the spool, never held in memory. Only requests for the station's own host names are
// answered.
#include "station/http_server.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "rdgl/jis_text.hpp"
#include "requests/pairs.hpp"
#include "station/thread_priority.hpp"
#include "station/web_files.hpp"

namespace rdgl::station {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Query = zmf::requests::Pairs;

// "/api/jobs/12/plot" as its parts.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t begin = path.find_first_not_of('/');
        if (begin == std::string_view::npos) {
            break;
        }
        path.remove_prefix(begin);
        std::size_t end = path.find('/');
        parts.push_back(path.substr(0, end));
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    }
    return parts;
}

std::optional<int64_t> number(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

void set_timeouts(tcp::socket& socket, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

using Clock = std::chrono::steady_clock;

// Waits until the socket has bytes to read or the deadline passes; false then.
bool readable_before(tcp::socket& socket, Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{socket.native_handle(), POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000000)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Reads a request's header: its first byte within first_byte (an idle connection's wait),
// and the whole of it within whole from there. A client that sends half a header, or a byte
// now and then, is not waited for beyond that.
beast::error_code read_header_in_time(tcp::socket& socket, beast::flat_buffer& buffer,
                                      http::request_parser<http::empty_body>& parser,
                                      std::chrono::seconds first_byte, std::chrono::seconds whole) {
    bool started = buffer.size() > 0;
    Clock::time_point deadline = Clock::now() + (started ? whole : first_byte);
    while (true) {
        if (buffer.size() > 0) {
            beast::error_code ec;
            std::size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (ec && ec != http::error::need_more) {
                return ec;
            }
            if (parser.is_header_done()) {
                return {};
            }
        }
        if (!readable_before(socket, deadline)) {
            return asio::error::timed_out;
        }
        beast::error_code ec;
        std::size_t n = socket.read_some(buffer.prepare(4096), ec);
        if (ec) {
            return ec == asio::error::eof && started ? http::error::partial_message : ec;
        }
        buffer.commit(n);
        if (!started && n > 0) {
            started = true;
            deadline = Clock::now() + whole;
        }
    }
}

// Whether a read failed because the request was no HTTP the parser takes (rather than the
// connection ending or timing out).
bool is_malformed(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more;
}

// Reads what the client still sends for a moment and drops it, all within limit.
void drain_for(tcp::socket& socket, std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    char scratch[4096];
    std::size_t dropped = 0;
    while (dropped < (std::size_t{4} << 20) && readable_before(socket, deadline)) {
        beast::error_code ec;
        std::size_t n = socket.read_some(asio::buffer(scratch), ec);
        if (ec || n == 0) {
            break;
        }
        dropped += n;
    }
}

// A client's thread, detached, on a stack of its own size: the station serves hundreds of
// connections on a board with little memory (and a 32-bit address space).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kClientStack = std::size_t{4} << 20;  // the sanitizer's frames are larger
#else
constexpr std::size_t kClientStack = std::size_t{512} << 10;
#endif

bool start_client_thread(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kClientStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(
        &thread, &attributes,
        [](void* given) -> void* {
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(given));
            (*run)();
            return nullptr;
        },
        task);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        delete task;
        return false;
    }
    return true;
}

// Whether a job's name is one people can be shown: UTF-8 of at most 255 bytes, with no
// control characters.
bool is_fit_name(std::string_view name) {
    if (name.size() > 255) {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = rdgl::utf8_character_length(name, i);
        auto c = static_cast<unsigned char>(name[i]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7f))) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

struct HttpServer::State {
    Station& station;
    Access& access;
    ListenAddress address;
    HostNames hosts;
    HttpLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable all_gone;
    int clients = 0;
    std::map<std::string, int> clients_from;  // by address
    std::set<int> client_sockets;             // shut down when the server stops

    State(Station& s, Access& a, ListenAddress ad, HostNames h, HttpLimits l)
        : station(s), access(a), address(std::move(ad)), hosts(std::move(h)), limits(l) {}

    // The client at an address (its text, and whether it is the machine's own).
    struct Peer {
        std::string address;
        bool loopback = false;
    };
    void serve(tcp::socket socket, const Peer& peer);
    void answer(tcp::socket& socket, beast::flat_buffer& buffer,
                http::request_parser<http::empty_body>& header, bool& keep_alive, const Peer& peer);
    void stream_events(tcp::socket& socket, unsigned version, std::string_view last_event_id,
                       bool head);

    std::string web_folder = rdgl::station::web_folder();
};

namespace {

// Sends an answer; to a HEAD request, its header alone (with the body's length).
template <typename Body>
bool send(tcp::socket& socket, http::response<Body>& response, bool head = false) {
    beast::error_code ec;
    response.prepare_payload();
    if (head) {
        http::response_serializer<Body> serializer{response};
        http::write_header(socket, serializer, ec);
    } else {
        http::write(socket, response, ec);
    }
    return !ec;
}

http::response<http::string_body> json_response(unsigned version, bool keep_alive,
                                                const Reply& reply) {
    http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(keep_alive);
    response.body() = reply.body;
    return response;
}

// What every page's file says about itself: nothing from elsewhere runs in the page or frames
// it, and no type is guessed.
template <typename Body>
void set_page_headers(http::response<Body>& response) {
    response.set("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' blob: data:; media-src 'self' data:; "
                 "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-cache");
}

// Sends a file of the page; false when it is not there. The page itself comes in the
// language that the browser likes more.
bool serve_page_file(tcp::socket& socket, unsigned version, bool& keep_alive, const WebFile& file,
                     const std::string& accept_language, bool head) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    http::response<http::string_body> response{http::status::ok, version};
    if (file.path.size() >= 11 &&
        file.path.compare(file.path.size() - 11, 11, "/index.html") == 0) {
        std::string_view language = page_language(accept_language);
        text = with_language(std::move(text), language);
        response.set(http::field::content_language, language);
        response.set(http::field::vary, "Accept-Language");
    }
    response.set(http::field::content_type, file.content_type);
    set_page_headers(response);
    response.keep_alive(keep_alive);
    response.body() = std::move(text);
    if (!send(socket, response, head)) {
        keep_alive = false;
    }
    return true;
}

}  // namespace

void HttpServer::State::serve(tcp::socket socket, const Peer& peer) {
    set_timeouts(socket, limits.seconds);
    {
        std::lock_guard lock(mutex);
        client_sockets.insert(socket.native_handle());
    }
    beast::flat_buffer buffer;
    bool keep_alive = true;
    bool first = true;
    while (keep_alive && !stopping) {
        http::request_parser<http::empty_body> header;
        header.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
        // The body's own limit is set once the request is known (an upload's, or a small
        // one's); the header's parser would otherwise refuse a large upload by its length.
        header.body_limit(boost::none);
        beast::error_code ec = read_header_in_time(
            socket, buffer, header,
            std::chrono::seconds(first ? limits.header_seconds : limits.idle_seconds),
            std::chrono::seconds(limits.header_seconds));
        first = false;
        if (ec == http::error::header_limit) {
            http::response<http::string_body> response = json_response(
                11, false, error_reply(431, "the request line and headers are too long"));
            send(socket, response);
            break;
        }
        if (is_malformed(ec)) {
            http::response<http::string_body> response =
                json_response(11, false, error_reply(400, "the request is no HTTP request"));
            send(socket, response);
            break;
        }
        if (ec) {
            break;
        }
        answer(socket, buffer, header, keep_alive, peer);
    }
    // A lingering close: what the client still sends (the rest of a refused upload) is read
    // and dropped for a moment, so that the answer reaches it before the connection ends.
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    drain_for(socket, std::chrono::seconds(2));
    {
        std::lock_guard lock(mutex);
        client_sockets.erase(socket.native_handle());
    }
    socket.close(ignored);
}

void HttpServer::State::answer(tcp::socket& socket, beast::flat_buffer& buffer,
                               http::request_parser<http::empty_body>& header, bool& keep_alive,
                               const Peer& peer) {
    // What the answer needs of the request, copied: reading its body takes the header over.
    const http::request_header<>& request = header.get();
    unsigned version = request.version();
    keep_alive = header.keep_alive();
    const std::string target_text(request.target());
    const std::string method_text(request.method_string());
    const std::string origin(request[http::field::origin]);
    const std::string host(request[http::field::host]);
    const std::string cookie(request[http::field::cookie]);
    const std::string authorization(request[http::field::authorization]);
    const std::string last_event_id(request["Last-Event-ID"]);
    const std::string accept_language(request[http::field::accept_language]);
    const bool expects_continue = beast::iequals(request[http::field::expect], "100-continue");
    const bool has_body = header.content_length().value_or(0) > 0 || header.chunked();
    const std::uint64_t content_length = header.content_length().value_or(0);
    // Behind a reverse proxy on this machine that speaks TLS to the browser.
    const bool over_tls = peer.loopback && beast::iequals(request["X-Forwarded-Proto"], "https");
    const bool head = request.method() == http::verb::head;
    auto reply_with = [&](const Reply& reply) {
        http::response<http::string_body> response = json_response(version, keep_alive, reply);
        if (!send(socket, response, head)) {
            keep_alive = false;
        }
    };
    std::string_view target = target_text;
    std::size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::optional<Query> query = zmf::requests::query_pairs(
        question == std::string_view::npos ? "" : target.substr(question + 1));
    std::vector<std::string_view> parts = path_parts(path);
    // HEAD is answered as GET is, without the body.
    http::verb method = head ? http::verb::get : request.method();
    bool changes = method != http::verb::get;

    // A request with a body that is no upload: read it whole within the limit, then answer.
    auto read_small_body = [&]() -> std::optional<std::string> {
        http::request_parser<http::string_body> body(std::move(header));
        body.body_limit(limits.body_bytes);
        beast::error_code ec;
        http::read(socket, buffer, body, ec);
        if (ec) {
            keep_alive = false;
            if (ec == http::error::body_limit) {
                reply_with(error_reply(413, "the request's body is too large"));
            }
            return std::nullopt;
        }
        return body.get().body();
    };

    // A page whose name was made to point at the station (DNS rebinding) is of the same
    // origin as itself: only the station's own names are answered, GETs too.
    if (!hosts.allows(host)) {
        keep_alive = false;
        reply_with(error_reply(421,
                               "this station does not answer to that host name; use its "
                               "address, or name it with --server-name"));
        return;
    }
    if (changes && !same_origin(origin, host)) {
        keep_alive = false;
        reply_with(error_reply(403, "a request from another site's page"));
        return;
    }
    if (!query) {
        keep_alive = false;
        reply_with(coded_reply(400, "the request's query has a broken escape", "broken_request"));
        return;
    }
    if (parts.size() < 1 || parts[0] != "api") {
        // The page's files need no session: they hold nothing but the page, which asks for
        // the login itself.
        if (has_body && !read_small_body()) {
            return;
        }
        std::optional<WebFile> file =
            method == http::verb::get ? web_file(web_folder, path) : std::nullopt;
        if (!file || !serve_page_file(socket, version, keep_alive, *file, accept_language, head)) {
            reply_with(error_reply(404, "no such page"));
        }
        return;
    }
    // The login, the one request that needs no session.
    if (parts.size() == 2 && parts[1] == "login" && method == http::verb::post) {
        std::optional<std::string> body = read_small_body();
        if (!body) {
            return;
        }
        if (!access.needs_login()) {
            reply_with({200, "{\"login\":\"not needed\"}"});
            return;
        }
        boost::system::error_code json_error;
        boost::json::value given = boost::json::parse(*body, json_error);
        const boost::json::string* password = json_error || !given.is_object() ? nullptr
                                              : given.as_object().if_contains("password")
                                                  ? given.as_object()["password"].if_string()
                                                  : nullptr;
        if (password == nullptr) {
            reply_with(error_reply(400, "a login takes {\"password\": \"...\"}"));
            return;
        }
        Access::Login login = access.log_in(std::string_view(*password), peer.address);
        if (login.result != Access::Login::Result::opened) {
            bool wrong = login.result == Access::Login::Result::wrong;
            http::response<http::string_body> response = json_response(
                version, keep_alive,
                wrong ? error_reply(401, "wrong password")
                : login.result == Access::Login::Result::busy
                    ? coded_reply(429, "the station is checking other logins; try again",
                                  "logins_busy")
                    : coded_reply(429,
                                  "too many wrong passwords from this address; try again in " +
                                      std::to_string(login.wait_seconds) + " s",
                                  "login_wait"));
            if (!wrong) {
                response.set(http::field::retry_after, std::to_string(login.wait_seconds));
            }
            if (!send(socket, response, head)) {
                keep_alive = false;
            }
            return;
        }
        http::response<http::string_body> response =
            json_response(version, keep_alive, {200, "{\"token\":\"" + login.token + "\"}"});
        response.set(http::field::set_cookie, access.cookie_for(login.token, over_tls));
        if (!send(socket, response)) {
            keep_alive = false;
        }
        return;
    }
    if (parts.size() == 2 && parts[1] == "logout" && method == http::verb::post) {
        if (has_body && !read_small_body()) {
            return;
        }
        access.log_out(cookie, authorization);
        http::response<http::string_body> response =
            json_response(version, keep_alive, {200, "{\"logout\":true}"});
        response.set(http::field::set_cookie, Access::ended_cookie());
        if (!send(socket, response)) {
            keep_alive = false;
        }
        return;
    }
    if (!access.allows(cookie, authorization)) {
        keep_alive = false;
        reply_with(error_reply(401, "log in first (POST /api/login)"));
        return;
    }

    // The upload: streamed into a file of the spool within the limit.
    if (parts.size() == 2 && parts[1] == "jobs" && method == http::verb::post) {
        if (content_length > station.max_upload()) {
            keep_alive = false;
            reply_with(coded_reply(413, "the file is larger than the station takes (--max-upload)",
                                   "upload_too_large"));
            return;
        }
        std::string plotter;
        std::string name;
        Query options;
        for (auto& [key, value] : *query) {
            if (key == "plotter") {
                plotter = value;
            } else if (key == "name") {
                name = value;
            } else {
                options.emplace_back(key, value);
            }
        }
        // The query is checked before the body is read or asked for: a refused upload costs
        // the client nothing but its header.
        if (!is_fit_name(name)) {
            keep_alive = false;
            reply_with(error_reply(400, "a job's name is UTF-8 text of at most 255 bytes"));
            return;
        }
        if (std::optional<Reply> refused = station.check_upload(plotter, options)) {
            keep_alive = false;
            reply_with(*refused);
            return;
        }
        std::string incoming = station.incoming_name();
        http::request_parser<http::file_body> upload(std::move(header));
        upload.body_limit(station.max_upload());
        beast::error_code ec;
        upload.get().body().open(incoming.c_str(), beast::file_mode::write_new, ec);
        if (ec) {
            keep_alive = false;
            reply_with(error_reply(507, "the upload cannot be kept: " + ec.message()));
            return;
        }
        if (expects_continue) {
            // The client waits for the word to send its body (curl does, for a large one).
            http::response<http::empty_body> go_on{http::status::continue_, version};
            http::write(socket, go_on, ec);
        }
        if (!ec) {
            http::read(socket, buffer, upload, ec);
        }
        upload.get().body().close();
        if (ec) {
            std::error_code removed;
            std::filesystem::remove(incoming, removed);
            keep_alive = false;
            if (ec == http::error::body_limit) {
                reply_with(coded_reply(413,
                                       "the file is larger than the station takes (--max-upload)",
                                       "upload_too_large"));
            } else if (ec == boost::system::errc::no_space_on_device) {
                reply_with(error_reply(507, "the state folder is full"));
            } else {
                reply_with(error_reply(400, "the upload was cut short: " + ec.message()));
            }
            return;
        }
        reply_with(station.add_job(plotter, name, options, incoming));
        return;
    }

    // Every other request's body (there should be none) is read and dropped within the limit.
    if (has_body && !read_small_body()) {
        return;
    }
    auto job_id = [&]() { return parts.size() >= 3 ? number(parts[2]) : std::nullopt; };
    if (parts.size() == 2 && parts[1] == "plotters" && method == http::verb::get) {
        reply_with(station.plotters());
    } else if (parts.size() == 4 && parts[1] == "plotters" && parts[3] == "probe" &&
               method == http::verb::post) {
        reply_with(station.probe(parts[2]));
    } else if (parts.size() == 2 && parts[1] == "jobs" && method == http::verb::get) {
        reply_with(station.jobs());
    } else if (parts.size() == 2 && parts[1] == "events" && method == http::verb::get) {
        keep_alive = false;
        stream_events(socket, version, last_event_id, head);
    } else if (parts.size() >= 3 && parts[1] == "jobs" && !job_id()) {
        reply_with(error_reply(404, "no job '" + std::string(parts[2]) + "'"));
    } else if (parts.size() == 3 && parts[1] == "jobs" && method == http::verb::get) {
        reply_with(station.job(*job_id()));
    } else if (parts.size() == 3 && parts[1] == "jobs" && method == http::verb::delete_) {
        reply_with(station.remove(*job_id()));
    } else if (parts.size() == 4 && parts[1] == "jobs" && method == http::verb::get &&
               (parts[3] == "preview.svg" || parts[3] == "stream.rd" || parts[3] == "picture.pdf" ||
                parts[3] == "picture.png")) {
        bool drawn = parts[3] == "picture.pdf" || parts[3] == "picture.png";
        std::optional<std::string> file = drawn ? station.job_picture(*job_id(), parts[3])
                                                : station.job_file(*job_id(), parts[3]);
        if (!file) {
            reply_with(error_reply(
                404, "job " + std::string(parts[2]) + " has no " + std::string(parts[3])));
            return;
        }
        http::response<http::file_body> response{http::status::ok, version};
        beast::error_code ec;
        response.body().open(file->c_str(), beast::file_mode::scan, ec);
        if (ec) {
            reply_with(error_reply(
                404, "job " + std::string(parts[2]) + " has no " + std::string(parts[3])));
            return;
        }
        response.set(http::field::content_type, parts[3] == "preview.svg"   ? "image/svg+xml"
                                                : parts[3] == "picture.pdf" ? "application/pdf"
                                                : parts[3] == "picture.png"
                                                    ? "image/png"
                                                    : "application/octet-stream");
        response.set("X-Content-Type-Options", "nosniff");
        // A picture of an upload is shown as an image, never run as a page of the station.
        response.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        response.keep_alive(keep_alive);
        if (!send(socket, response, head)) {
            keep_alive = false;
        }
    } else if (parts.size() == 4 && parts[1] == "jobs" && method == http::verb::post) {
        int64_t id = *job_id();
        std::string_view action = parts[3];
        if (action == "plot") {
            reply_with(station.plot(id));
        } else if (action == "pause") {
            reply_with(station.pause(id));
        } else if (action == "continue") {
            reply_with(station.carry_on(id));
        } else if (action == "resume") {
            reply_with(station.resume(id));
        } else if (action == "restart") {
            reply_with(station.restart(id));
        } else if (action == "stop") {
            reply_with(station.stop(id));
        } else if (action == "move") {
            std::optional<int64_t> position;
            for (const auto& [key, value] : *query) {
                if (key == "position") {
                    position = number(value);
                }
            }
            reply_with(position ? station.move(id, *position)
                                : error_reply(400, "move takes position=N"));
        } else {
            reply_with(error_reply(404, "no action '" + std::string(action) + "'"));
        }
    } else {
        reply_with(error_reply(404, "no such request: " + method_text + " " + std::string(path)));
    }
}

void HttpServer::State::stream_events(tcp::socket& socket, unsigned version,
                                      std::string_view last_event_id, bool head) {
    http::response<http::empty_body> response{http::status::ok, version};
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Accel-Buffering", "no");  // a reverse proxy passes each event at once
    response.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{response};
    beast::error_code ec;
    http::write_header(socket, serializer, ec);
    if (ec || head) {
        return;
    }
    EventLog& events = station.events();
    uint64_t sequence = events.last();
    std::optional<int64_t> last_seen = number(last_event_id);
    if (last_seen && static_cast<uint64_t>(*last_seen) <= sequence &&
        sequence - static_cast<uint64_t>(*last_seen) < EventLog::kKept) {
        sequence = static_cast<uint64_t>(*last_seen);
    }
    std::string hello = ": rdgld events\nretry: 2000\n\n";
    asio::write(socket, asio::buffer(hello), ec);
    int quiet = 0;
    while (!ec && !stopping) {
        uint64_t next = sequence;
        std::vector<EventLog::Event> found = events.after(sequence, 1000, next);
        std::string text;
        for (const EventLog::Event& e : found) {
            text += "id: " + std::to_string(e.sequence) + "\nevent: " + e.type +
                    "\ndata: " + e.data + "\n\n";
        }
        sequence = next;
        quiet = text.empty() ? quiet + 1 : 0;
        if (quiet >= 15) {
            text = ": still here\n\n";
            quiet = 0;
        }
        if (!text.empty()) {
            asio::write(socket, asio::buffer(text), ec);
        }
    }
}

HttpServer::HttpServer(Station& station, Access& access, ListenAddress address, HostNames names,
                       HttpLimits limits)
    : state_(
          std::make_unique<State>(station, access, std::move(address), std::move(names), limits)) {}

HttpServer::~HttpServer() {
    stop();
    // No client's thread outlives the server: each one's socket is shut down, so each ends
    // within its current step.
    std::unique_lock lock(state_->mutex);
    state_->all_gone.wait(lock, [this] { return state_->clients == 0; });
}

std::string HttpServer::listen() {
    boost::system::error_code ec;
    asio::ip::address ip = asio::ip::make_address(state_->address.host, ec);
    if (ec) {
        tcp::resolver resolver(state_->io);
        auto found = resolver.resolve(state_->address.host, "", ec);
        if (ec || found.empty()) {
            return "cannot find the address '" + state_->address.host + "'";
        }
        ip = found.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(ip, state_->address.port);
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return "cannot listen on " + state_->address.host + ":" +
               std::to_string(state_->address.port) + ": " + ec.message();
    }
    return "";
}

uint16_t HttpServer::port() const {
    boost::system::error_code ec;
    tcp::endpoint endpoint = state_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void HttpServer::run() {
    State& s = *state_;
    while (!s.stopping) {
        tcp::socket socket(s.io);
        boost::system::error_code ec;
        s.acceptor.accept(socket, ec);
        if (ec) {
            if (s.stopping) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors
            continue;
        }
        boost::system::error_code ignored;
        tcp::endpoint remote = socket.remote_endpoint(ignored);
        asio::ip::address from = remote.address();
        if (from.is_v6() && from.to_v6().is_v4_mapped()) {
            from = asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
        }
        State::Peer peer{from.to_string(), from.is_loopback()};
        {
            std::lock_guard lock(s.mutex);
            auto here = s.clients_from.find(peer.address);
            int from_here = here == s.clients_from.end() ? 0 : here->second;
            const char* refusal = s.clients >= s.limits.connections
                                      ? "too many clients at once; try again"
                                  : from_here >= s.limits.connections_per_address
                                      ? "too many connections from this address; close some"
                                      : nullptr;
            if (refusal != nullptr) {
                // Turned away at once: a client that holds many connections cannot starve
                // the others of threads.
                http::response<http::string_body> response =
                    json_response(11, false, error_reply(503, refusal));
                set_timeouts(socket, 1);
                send(socket, response);
                continue;
            }
            ++s.clients;
            ++s.clients_from[peer.address];
        }
        auto client = std::make_shared<tcp::socket>(std::move(socket));
        auto finished = [&s, address = peer.address] {
            std::lock_guard lock(s.mutex);
            --s.clients;
            if (--s.clients_from[address] <= 0) {
                s.clients_from.erase(address);
            }
            s.all_gone.notify_all();
        };
        bool started = start_client_thread([&s, client, peer, finished] {
            yield_to_plots();
            s.serve(std::move(*client), peer);
            finished();
        });
        if (!started) {
            finished();  // no thread to be had: the connection closes with its socket
        }
    }
}

void HttpServer::stop() {
    state_->stopping = true;
    state_->station.stop_probes();
    boost::system::error_code ec;
    // shutdown() wakes an accept blocked on the descriptor; close() then frees it.
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
    state_->acceptor.close(ec);
    // Every client's reads and writes end at once.
    std::lock_guard lock(state_->mutex);
    for (int fd : state_->client_sockets) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace rdgl::station
