// The station's HTTP interface, on Boost.Beast: a thread for each client, on a small stack,
// the clients counted by address, network and in all (connection_book.cpp); a whole header
// within its deadline, each read and write of a body or an answer within its time without
// progress (timed_stream.cpp), an idle connection closed; the request line and headers
// limited, and an upload streamed to a file in the spool, never held in memory. Only
// requests for the station's own host names are answered, and the API only to its own page
// (or a program), never to another site's.
#include "station/http_server.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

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
#include <thread>

#include "rdgl/jis_text.hpp"
#include "requests/pairs.hpp"
#include "station/api_routes.hpp"
#include "station/client_address.hpp"
#include "station/connection_book.hpp"
#include "station/thread_priority.hpp"
#include "station/timed_stream.hpp"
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

using Clock = std::chrono::steady_clock;

// Reads a request's header: its first byte within first_byte (an idle connection's wait),
// and the whole of it within whole from there. A client that sends half a header, or a byte
// now and then, is not waited for beyond that.
beast::error_code read_header_in_time(TimedStream& socket, beast::flat_buffer& buffer,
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
        if (!socket.readable_before(deadline)) {
            return asio::error::timed_out;
        }
        beast::error_code ec;
        std::size_t n = socket.socket().read_some(buffer.prepare(4096), ec);
        if (ec == asio::error::would_block) {
            continue;
        }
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
void drain_for(TimedStream& socket, std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    char scratch[4096];
    std::size_t dropped = 0;
    while (dropped < (std::size_t{4} << 20) && socket.readable_before(deadline)) {
        beast::error_code ec;
        std::size_t n = socket.socket().read_some(asio::buffer(scratch), ec);
        if (ec == asio::error::would_block) {
            continue;
        }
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
    EventLog& event_log;
    Access& access;
    ListenAddress address;
    HostNames hosts;
    TrustedProxies proxies;
    HttpLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopping{false};
    ConnectionBook book;
    std::mutex mutex;
    std::condition_variable all_gone;
    int threads = 0;  // clients' threads running

    State(Station& s, EventLog& e, Access& a, ListenAddress ad, HostNames h, TrustedProxies p,
          HttpLimits l)
        : station(s),
          event_log(e),
          access(a),
          address(std::move(ad)),
          hosts(std::move(h)),
          proxies(std::move(p)),
          limits(l),
          book(ConnectionLimits{l.connections, l.connections_per_address,
                                l.connections_per_network}) {}

    // The machine at the other end of a connection (a trusted proxy, or the client itself).
    struct Peer {
        std::string address;
        bool proxy = false;  // a trusted proxy: its requests name their clients
        ConnectionBook::Id id = 0;
    };
    void serve(tcp::socket& socket, const Peer& peer);
    void answer(TimedStream& socket, beast::flat_buffer& buffer,
                http::request_parser<http::empty_body>& header, bool& keep_alive, const Peer& peer);
    // What an answer needs of its request, copied from the header: reading the body takes
    // the header over.
    struct Incoming {
        unsigned version = 11;
        std::string target;
        http::verb method = http::verb::get;  // HEAD as GET
        bool head = false;
        std::string method_text;  // as the client wrote it
        std::string host, cookie, authorization, last_event_id, accept_language;
        SiteHeaders site;
        bool expects_continue = false;
        bool has_body = false;
        std::uint64_t content_length = 0;
        bool over_tls = false;
        std::string client;  // the client's address (a trusted proxy's client)
        // The answer where the header alone is refused (two Hosts, a coding).
        std::optional<Response> refused;
    };
    // One request and its answer on a connection.
    struct Exchange {
        TimedStream& socket;
        beast::flat_buffer& buffer;
        http::request_parser<http::empty_body>& header;
        bool& keep_alive;
        Incoming in;
        const Peer& peer;
        bool session = false;  // it carries a live session
    };
    Incoming incoming_of(const http::request_parser<http::empty_body>& header,
                         const Peer& peer) const;
    void answer_api(Exchange& x, std::string_view path, const std::vector<std::string_view>& parts,
                    const Query& query);
    void reply(Exchange& x, const Response& answer);
    bool read_small_body(Exchange& x, std::string& body);
    bool send_response(TimedStream& socket, unsigned version, bool keep_alive,
                       const Response& answer, bool head);
    std::optional<Refusal> receive_upload(Exchange& x, const std::string& incoming);
    void stream_events(TimedStream& socket, unsigned version, std::string_view last_event_id,
                       bool head);

    std::string web_folder = rdgl::station::web_folder();
};

namespace {

// Sends an answer; to a HEAD request, its header alone (with the body's length).
template <typename Body>
bool send(TimedStream& socket, http::response<Body>& response, bool head = false) {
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
                                                const Response& answer) {
    http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(keep_alive);
    response.body() = answer.body;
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
bool serve_page_file(TimedStream& socket, unsigned version, bool& keep_alive, const WebFile& file,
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

// The values of every field of a name, in order.
std::vector<std::string_view> values_of(const http::request_header<>& request,
                                        std::string_view name) {
    std::vector<std::string_view> values;
    auto [first, last] = request.equal_range(name);
    for (auto field = first; field != last; ++field) {
        values.push_back(field->value());
    }
    return values;
}

constexpr const char* kCodingsTaken = "the station reads no transfer coding but chunked alone";

// Whether a request's transfer codings are none, or chunked alone: anything else (gzip
// under chunked, a coding of another name) is no body this station can read.
bool codings_taken(const http::request_header<>& request) {
    std::vector<std::string_view> codings;
    for (std::string_view value : values_of(request, "Transfer-Encoding")) {
        while (true) {
            std::size_t comma = value.find(',');
            std::string_view coding = value.substr(0, comma);
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
                coding.remove_prefix(1);
            }
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
                coding.remove_suffix(1);
            }
            codings.push_back(coding);
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
    }
    return codings.empty() || (codings.size() == 1 && beast::iequals(codings[0], "chunked"));
}

}  // namespace

void HttpServer::State::serve(tcp::socket& raw, const Peer& peer) {
    TimedStream socket(raw, std::chrono::seconds(limits.seconds), &book, peer.id);
    beast::flat_buffer buffer;
    bool keep_alive = true;
    bool first = true;
    while (keep_alive && !stopping) {
        http::request_parser<http::empty_body> header;
        header.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
        // The body's own limit is set once the request is known (an upload's, or a small
        // one's); the header's parser would otherwise refuse a large upload by its length.
        header.body_limit(boost::none);
        book.waiting(peer.id);
        beast::error_code ec = read_header_in_time(
            socket, buffer, header,
            std::chrono::seconds(first ? limits.header_seconds : limits.idle_seconds),
            std::chrono::seconds(limits.header_seconds));
        first = false;
        if (ec == http::error::header_limit) {
            http::response<http::string_body> response = json_response(
                11, false, error_answer(431, "the request line and headers are too long"));
            send(socket, response);
            break;
        }
        if (ec == http::error::bad_transfer_encoding) {
            http::response<http::string_body> response =
                json_response(11, false, error_answer(501, kCodingsTaken));
            send(socket, response);
            break;
        }
        if (is_malformed(ec)) {
            http::response<http::string_body> response =
                json_response(11, false, error_answer(400, "the request is no HTTP request"));
            send(socket, response);
            break;
        }
        if (ec) {
            break;
        }
        answer(socket, buffer, header, keep_alive, peer);
    }
    if (socket.write_timed_out()) {
        // The client reads nothing: the connection is reset, and the kernel keeps nothing
        // queued for it.
        linger at_once{1, 0};
        setsockopt(raw.native_handle(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        return;
    }
    // A lingering close: what the client still sends (the rest of a refused upload) is read
    // and dropped for a moment, so that the answer reaches it before the connection ends.
    beast::error_code ignored;
    raw.shutdown(tcp::socket::shutdown_send, ignored);
    book.waiting(peer.id);
    drain_for(socket, std::chrono::seconds(2));
}

// Sends a handler's answer; false when the client is gone.
bool HttpServer::State::send_response(TimedStream& socket, unsigned version, bool keep_alive,
                                      const Response& answer, bool head) {
    if (answer.kind == Response::Kind::file) {
        http::response<http::file_body> response{http::status::ok, version};
        beast::error_code ec;
        response.body().open(answer.file.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            Refusal gone = answer.missing.value_or(refused::NoFile{});
            return send_response(socket, version, keep_alive, refusal_answer(gone), head);
        }
        response.set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) {
            response.set(name, value);
        }
        response.keep_alive(keep_alive);
        return send(socket, response, head);
    }
    http::response<http::string_body> response = json_response(version, keep_alive, answer);
    for (const auto& [name, value] : answer.headers) {
        response.insert(name, value);
    }
    return send(socket, response, head);
}

HttpServer::State::Incoming HttpServer::State::incoming_of(
    const http::request_parser<http::empty_body>& header, const Peer& peer) const {
    const http::request_header<>& request = header.get();
    Incoming in;
    in.version = request.version();
    in.target = std::string(request.target());
    in.head = request.method() == http::verb::head;
    // HEAD is answered as GET is, without the body.
    in.method = in.head ? http::verb::get : request.method();
    in.method_text = std::string(request.method_string());
    in.host = std::string(request[http::field::host]);
    in.cookie.clear();
    for (std::string_view cookie : values_of(request, "Cookie")) {
        in.cookie += in.cookie.empty() ? "" : "; ";
        in.cookie += cookie;
    }
    in.authorization = std::string(request[http::field::authorization]);
    in.last_event_id = std::string(request["Last-Event-ID"]);
    in.accept_language = std::string(request[http::field::accept_language]);
    in.site.origin = std::string(request[http::field::origin]);
    in.site.fetch_site = std::string(request["Sec-Fetch-Site"]);
    in.site.referer = std::string(request[http::field::referer]);
    in.expects_continue = beast::iequals(request[http::field::expect], "100-continue");
    in.has_body = header.content_length().value_or(0) > 0 || header.chunked();
    in.content_length = header.content_length().value_or(0);
    // Only a trusted proxy says who its client is and whether the browser spoke TLS to it.
    in.client = proxies.client_of(peer.address, values_of(request, "X-Forwarded-For"));
    if (peer.proxy) {
        std::vector<std::string_view> proto = values_of(request, "X-Forwarded-Proto");
        in.over_tls = !proto.empty() && beast::iequals(proto.back(), "https");
    }
    if (request.count(http::field::host) > 1 || request.count(http::field::origin) > 1) {
        in.refused = error_answer(400, "a request has one Host and at most one Origin", true);
    } else if (!codings_taken(request)) {
        in.refused = error_answer(501, kCodingsTaken, true);
    } else if (request.count(http::field::transfer_encoding) > 0 &&
               request.count(http::field::content_length) > 0) {
        in.refused =
            error_answer(400, "a request has a length or a transfer coding, not both", true);
    }
    return in;
}

void HttpServer::State::reply(Exchange& x, const Response& answer) {
    if (answer.close) {
        x.keep_alive = false;
    }
    Response sent = answer;
    if (x.session && sent.kind == Response::Kind::json) {
        // A session in use lives on: the browser's cookie is given its whole life again,
        // now and then.
        if (std::optional<std::string> renewed =
                access.renewed_cookie(x.in.cookie, x.in.authorization, x.in.over_tls)) {
            sent.headers.emplace_back("Set-Cookie", *renewed);
        }
    }
    if (!send_response(x.socket, x.in.version, x.keep_alive, sent, x.in.head)) {
        x.keep_alive = false;
    }
}

bool HttpServer::State::read_small_body(Exchange& x, std::string& body) {
    if (!x.in.has_body) {
        book.working(x.peer.id);
        return true;
    }
    http::request_parser<http::string_body> parser(std::move(x.header));
    parser.body_limit(limits.body_bytes);
    beast::error_code ec;
    http::read(x.socket, x.buffer, parser, ec);
    book.working(x.peer.id);
    if (ec) {
        x.keep_alive = false;
        if (ec == http::error::body_limit) {
            reply(x, error_answer(413, "the request's body is too large"));
        }
        return false;
    }
    body = std::move(parser.get().body());
    return true;
}

void HttpServer::State::answer(TimedStream& socket, beast::flat_buffer& buffer,
                               http::request_parser<http::empty_body>& header, bool& keep_alive,
                               const Peer& peer) {
    // What the answer needs of the request, copied: reading its body takes the header over.
    Exchange x{socket, buffer, header, keep_alive, incoming_of(header, peer), peer};
    keep_alive = header.keep_alive();
    x.session = access.needs_login() && access.allows(x.in.cookie, x.in.authorization);
    if (x.session) {
        book.mark_session(peer.id);
    }
    if (peer.proxy && !book.move_to(peer.id, client_at(x.in.client)) && !x.session) {
        reply(x,
              error_answer(503, "too many connections from this address or its network; close some",
                           true));
        return;
    }
    if (x.in.refused) {
        reply(x, *x.in.refused);
        return;
    }
    std::string_view target = x.in.target;
    std::size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::optional<Query> query = zmf::requests::query_pairs(
        question == std::string_view::npos ? "" : target.substr(question + 1));

    // A page whose name was made to point at the station (DNS rebinding) is of the same
    // origin as itself: only the station's own names are answered, GETs too.
    if (!hosts.allows(x.in.host)) {
        reply(x, error_answer(421,
                              "this station does not answer to that host name; use its address, "
                              "or name it with --server-name",
                              true));
        return;
    }
    std::vector<std::string_view> parts = path_parts(path);
    bool api = !parts.empty() && parts[0] == "api";
    // Another site's page may neither change anything nor, through an <img> or a fetch,
    // make the station draw or read out what it holds; the page's own files may be linked.
    bool foreign =
        api ? from_other_site(x.in.site, x.in.host) : !same_origin(x.in.site.origin, x.in.host);
    if (foreign && (api || x.in.method != http::verb::get)) {
        reply(x, error_answer(403, "a request from another site's page", true));
        return;
    }
    if (!query) {
        reply(x,
              coded_answer(400, "the request's query has a broken escape", "broken_request", true));
        return;
    }
    if (api) {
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
        reply(x, error_answer(404, "no such page"));
    }
}

void HttpServer::State::answer_api(Exchange& x, std::string_view path,
                                   const std::vector<std::string_view>& parts, const Query& query) {
    std::string_view method = x.in.head ? std::string_view("GET") : x.in.method_text;
    const Route* route = find_route(method, parts);
    if ((route == nullptr || route->needs_session) && access.needs_login() && !x.session) {
        reply(x, error_answer(401, "log in first (POST /api/login)", true));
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
                       .peer = x.in.client,
                       .over_tls = x.in.over_tls,
                       .content_length = x.in.content_length,
                       .body = std::move(body),
                       .receive = {}};
    if (use == BodyUse::upload) {
        request.receive = [&](const std::string& incoming) { return receive_upload(x, incoming); };
    }
    Services services{station, access};
    reply(x, route->handle(services, request));
}

// Streams an upload's body into the file at incoming within the limit; a file that was not
// received whole is removed.
std::optional<Refusal> HttpServer::State::receive_upload(Exchange& x, const std::string& incoming) {
    http::request_parser<http::file_body> upload(std::move(x.header));
    upload.body_limit(station.max_upload());
    beast::error_code ec;
    upload.get().body().open(incoming.c_str(), beast::file_mode::write_new, ec);
    if (ec) {
        book.working(x.peer.id);
        return refused::NotWritten{refused::NotWritten::What::upload, ec.message()};
    }
    if (x.in.expects_continue) {
        // The client waits for the word to send its body (curl does, for a large one).
        http::response<http::empty_body> go_on{http::status::continue_, x.in.version};
        http::write(x.socket, go_on, ec);
    }
    if (!ec) {
        book.waiting(x.peer.id);
        http::read(x.socket, x.buffer, upload, ec);
    }
    book.working(x.peer.id);
    upload.get().body().close();
    if (!ec) {
        return std::nullopt;
    }
    std::error_code removed;
    std::filesystem::remove(incoming, removed);
    if (ec == http::error::body_limit) {
        return refused::UploadTooLarge{};
    }
    if (ec == boost::system::errc::no_space_on_device) {
        return refused::NotWritten{refused::NotWritten::What::full, ec.message()};
    }
    return refused::UploadCut{ec.message()};
}

void HttpServer::State::stream_events(TimedStream& socket, unsigned version,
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
    // A client that reads nothing fills the little the socket holds for it within a few
    // events, and is then let go by the write's time without progress.
    int small = 16 * 1024;
    setsockopt(socket.socket().native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    EventLog& events = event_log;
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
        // A peer that has gone is noticed between events too.
        pollfd p{socket.socket().native_handle(), POLLIN, 0};
        if (!ec && poll(&p, 1, 0) > 0) {
            char scratch[512];
            ssize_t n = ::recv(p.fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
        }
    }
}

HttpServer::HttpServer(Station& station, EventLog& events, Access& access, ListenAddress address,
                       HostNames names, TrustedProxies proxies, HttpLimits limits)
    : state_(std::make_unique<State>(station, events, access, std::move(address), std::move(names),
                                     std::move(proxies), limits)) {}

HttpServer::~HttpServer() {
    stop();
    // No client's thread outlives the server: each one's socket is shut down, so each ends
    // within its current step.
    std::unique_lock lock(state_->mutex);
    state_->all_gone.wait(lock, [this] { return state_->threads == 0; });
}

zmf::Status HttpServer::listen() {
    boost::system::error_code ec;
    asio::ip::address ip = asio::ip::make_address(state_->address.host, ec);
    if (ec) {
        tcp::resolver resolver(state_->io);
        auto found = resolver.resolve(state_->address.host, "", ec);
        if (ec || found.empty()) {
            return zmf::Status::failure("cannot find the address '" + state_->address.host + "'");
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
        return zmf::Status::failure("cannot listen on " + state_->address.host + ":" +
                                    std::to_string(state_->address.port) + ": " + ec.message());
    }
    return {};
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
        std::string from =
            normal_address(remote.address().to_string()).value_or(remote.address().to_string());
        bool proxy = s.proxies.trusts(from);
        std::optional<ConnectionBook::Id> id =
            s.book.admit(socket.native_handle(), client_at(from), !proxy);
        if (!id) {
            // Turned away at once: every connection of its address, network or of all is
            // busy with a request, or carries a session.
            http::response<http::string_body> response = json_response(
                11, false, error_answer(503, "too many connections at once; try again"));
            TimedStream quick(socket, std::chrono::seconds(1));
            send(quick, response);
            continue;
        }
        State::Peer peer{from, proxy, *id};
        auto client = std::make_shared<tcp::socket>(std::move(socket));
        {
            std::lock_guard lock(s.mutex);
            ++s.threads;
        }
        auto finished = [&s, client, id = *id] {
            // Out of the book before the descriptor can be given to another connection.
            s.book.leave(id);
            boost::system::error_code closing;
            client->close(closing);
            std::lock_guard lock(s.mutex);
            --s.threads;
            s.all_gone.notify_all();
        };
        bool started = start_client_thread([&s, client, peer, finished] {
            yield_to_plots();
            s.serve(*client, peer);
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
    state_->book.close_all();
}

}  // namespace rdgl::station
