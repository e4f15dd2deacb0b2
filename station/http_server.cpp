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
#include "station/api_routes.hpp"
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
    // What an answer needs of its request, copied from the header: reading the body takes
    // the header over.
    struct Incoming {
        unsigned version = 11;
        std::string target;
        http::verb method = http::verb::get;  // HEAD as GET
        bool head = false;
        std::string method_text;  // as the client wrote it
        std::string origin, host, cookie, authorization, last_event_id, accept_language;
        bool expects_continue = false;
        bool has_body = false;
        std::uint64_t content_length = 0;
        bool over_tls = false;
    };
    // One request and its answer on a connection.
    struct Exchange {
        tcp::socket& socket;
        beast::flat_buffer& buffer;
        http::request_parser<http::empty_body>& header;
        bool& keep_alive;
        Incoming in;
        const Peer& peer;
    };
    static Incoming incoming_of(const http::request_parser<http::empty_body>& header,
                                const Peer& peer);
    void answer_api(Exchange& x, std::string_view path, const std::vector<std::string_view>& parts,
                    const Query& query);
    void reply(Exchange& x, const Response& answer);
    bool read_small_body(Exchange& x, std::string& body);
    bool send_response(tcp::socket& socket, unsigned version, bool keep_alive,
                       const Response& answer, bool head);
    Received receive_upload(Exchange& x, const std::string& incoming, std::string& why_not);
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

// Sends a handler's answer; false when the client is gone.
bool HttpServer::State::send_response(tcp::socket& socket, unsigned version, bool keep_alive,
                                      const Response& answer, bool head) {
    if (answer.kind == Response::Kind::file) {
        http::response<http::file_body> response{http::status::ok, version};
        beast::error_code ec;
        response.body().open(answer.file.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            return send_response(socket, version, keep_alive,
                                 json_answer(Reply{404, answer.missing}), head);
        }
        response.set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) {
            response.set(name, value);
        }
        response.keep_alive(keep_alive);
        return send(socket, response, head);
    }
    http::response<http::string_body> response =
        json_response(version, keep_alive, Reply{answer.status, answer.body});
    for (const auto& [name, value] : answer.headers) {
        response.set(name, value);
    }
    return send(socket, response, head);
}

HttpServer::State::Incoming HttpServer::State::incoming_of(
    const http::request_parser<http::empty_body>& header, const Peer& peer) {
    const http::request_header<>& request = header.get();
    Incoming in;
    in.version = request.version();
    in.target = std::string(request.target());
    in.head = request.method() == http::verb::head;
    // HEAD is answered as GET is, without the body.
    in.method = in.head ? http::verb::get : request.method();
    in.method_text = std::string(request.method_string());
    in.origin = std::string(request[http::field::origin]);
    in.host = std::string(request[http::field::host]);
    in.cookie = std::string(request[http::field::cookie]);
    in.authorization = std::string(request[http::field::authorization]);
    in.last_event_id = std::string(request["Last-Event-ID"]);
    in.accept_language = std::string(request[http::field::accept_language]);
    in.expects_continue = beast::iequals(request[http::field::expect], "100-continue");
    in.has_body = header.content_length().value_or(0) > 0 || header.chunked();
    in.content_length = header.content_length().value_or(0);
    // Behind a reverse proxy on this machine that speaks TLS to the browser.
    in.over_tls = peer.loopback && beast::iequals(request["X-Forwarded-Proto"], "https");
    return in;
}

void HttpServer::State::reply(Exchange& x, const Response& answer) {
    if (answer.close) {
        x.keep_alive = false;
    }
    if (!send_response(x.socket, x.in.version, x.keep_alive, answer, x.in.head)) {
        x.keep_alive = false;
    }
}

bool HttpServer::State::read_small_body(Exchange& x, std::string& body) {
    if (!x.in.has_body) {
        return true;
    }
    http::request_parser<http::string_body> parser(std::move(x.header));
    parser.body_limit(limits.body_bytes);
    beast::error_code ec;
    http::read(x.socket, x.buffer, parser, ec);
    if (ec) {
        x.keep_alive = false;
        if (ec == http::error::body_limit) {
            reply(x, json_answer(error_reply(413, "the request's body is too large")));
        }
        return false;
    }
    body = std::move(parser.get().body());
    return true;
}

void HttpServer::State::answer(tcp::socket& socket, beast::flat_buffer& buffer,
                               http::request_parser<http::empty_body>& header, bool& keep_alive,
                               const Peer& peer) {
    // What the answer needs of the request, copied: reading its body takes the header over.
    Exchange x{socket, buffer, header, keep_alive, incoming_of(header, peer), peer};
    keep_alive = header.keep_alive();
    std::string_view target = x.in.target;
    std::size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::optional<Query> query = zmf::requests::query_pairs(
        question == std::string_view::npos ? "" : target.substr(question + 1));

    // A page whose name was made to point at the station (DNS rebinding) is of the same
    // origin as itself: only the station's own names are answered, GETs too.
    if (!hosts.allows(x.in.host)) {
        reply(x, json_answer(error_reply(421,
                                         "this station does not answer to that host name; use "
                                         "its address, or name it with --server-name"),
                             true));
        return;
    }
    if (x.in.method != http::verb::get && !same_origin(x.in.origin, x.in.host)) {
        reply(x, json_answer(error_reply(403, "a request from another site's page"), true));
        return;
    }
    if (!query) {
        reply(x, json_answer(
                     coded_reply(400, "the request's query has a broken escape", "broken_request"),
                     true));
        return;
    }
    std::vector<std::string_view> parts = path_parts(path);
    if (!parts.empty() && parts[0] == "api") {
        parts.erase(parts.begin());
        answer_api(x, path, parts, *query);
        return;
    }
    // The page's files need no session: they hold nothing but the page, which asks for the
    // login itself.
    std::string ignored;
    if (!read_small_body(x, ignored)) {
        return;
    }
    std::optional<WebFile> file =
        x.in.method == http::verb::get ? web_file(web_folder, path) : std::nullopt;
    if (!file || !serve_page_file(socket, x.in.version, keep_alive, *file, x.in.accept_language,
                                  x.in.head)) {
        reply(x, json_answer(error_reply(404, "no such page")));
    }
}

void HttpServer::State::answer_api(Exchange& x, std::string_view path,
                                   const std::vector<std::string_view>& parts, const Query& query) {
    std::string_view method = x.in.head ? std::string_view("GET") : x.in.method_text;
    const Route* route = find_route(method, parts);
    if ((route == nullptr || route->needs_session) &&
        !access.allows(x.in.cookie, x.in.authorization)) {
        reply(x, json_answer(error_reply(401, "log in first (POST /api/login)"), true));
        return;
    }
    BodyUse use = route == nullptr ? BodyUse::none : route->body;
    std::string body;
    if ((use == BodyUse::none || use == BodyUse::small) && !read_small_body(x, body)) {
        return;
    }
    if (route == nullptr) {
        reply(x, no_route(x.in.method_text, path, parts));
        return;
    }
    if (use == BodyUse::events) {
        x.keep_alive = false;
        stream_events(x.socket, x.in.version, x.in.last_event_id, x.in.head);
        return;
    }
    ApiRequest request{.method = method,
                       .parts = parts,
                       .query = query,
                       .cookie = x.in.cookie,
                       .authorization = x.in.authorization,
                       .peer = x.peer.address,
                       .over_tls = x.in.over_tls,
                       .content_length = x.in.content_length,
                       .body = std::move(body),
                       .receive = {}};
    if (use == BodyUse::upload) {
        request.receive = [&](const std::string& incoming, std::string& why_not) {
            return receive_upload(x, incoming, why_not);
        };
    }
    Services services{station, access};
    reply(x, route->handle(services, request));
}

// Streams an upload's body into the file at incoming within the limit; a file that was not
// received whole is removed.
Received HttpServer::State::receive_upload(Exchange& x, const std::string& incoming,
                                           std::string& why_not) {
    http::request_parser<http::file_body> upload(std::move(x.header));
    upload.body_limit(station.max_upload());
    beast::error_code ec;
    upload.get().body().open(incoming.c_str(), beast::file_mode::write_new, ec);
    if (ec) {
        why_not = ec.message();
        return Received::cannot_keep;
    }
    if (x.in.expects_continue) {
        // The client waits for the word to send its body (curl does, for a large one).
        http::response<http::empty_body> go_on{http::status::continue_, x.in.version};
        http::write(x.socket, go_on, ec);
    }
    if (!ec) {
        http::read(x.socket, x.buffer, upload, ec);
    }
    upload.get().body().close();
    if (!ec) {
        return Received::whole;
    }
    std::error_code removed;
    std::filesystem::remove(incoming, removed);
    why_not = ec.message();
    return ec == http::error::body_limit                   ? Received::too_large
           : ec == boost::system::errc::no_space_on_device ? Received::disk_full
                                                           : Received::cut_short;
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
