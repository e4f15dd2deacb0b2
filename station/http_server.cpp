// The station's HTTP interface: a thread for each client, on a small stack, the clients
// counted by address, network and in all (connection_book.cpp); a whole header within its
// deadline, each read and write of a body or an answer within its time without progress
// (timed_stream.cpp), an idle connection closed; the request line and headers limited, and an
// upload streamed to a file in the spool, never held in memory. Only requests for the
// station's own host names are answered, and the API only to its own page (or a program),
// never to another site's. Boost.Beast reads and writes the connections in
// http_connection.cpp; what is decided here sees a request as plain values.
#include "station/http_server.hpp"

#include <pthread.h>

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
#include "station/http_connection.hpp"
#include "station/http_listener.hpp"
#include "station/thread_priority.hpp"
#include "station/web_files.hpp"

namespace zmf::station {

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
    HttpListener listener;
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
    void serve(HttpConnection& connection, const Peer& peer);
    void answer(HttpConnection& connection, const RequestHead& head, bool& keep_alive,
                const Peer& peer);
    // What an answer needs of its request, copied from the header: reading the body takes
    // the header over.
    struct Incoming {
        unsigned version = 11;
        std::string target;
        bool get = false;  // GET or HEAD (which is answered as GET is, without the body)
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
        HttpConnection& connection;
        bool& keep_alive;
        Incoming in;
        const Peer& peer;
        bool session = false;  // it carries a live session
    };
    Incoming incoming_of(const RequestHead& head, const Peer& peer) const;
    void answer_api(Exchange& x, std::string_view path, const std::vector<std::string_view>& parts,
                    const Query& query);
    void reply(Exchange& x, const Response& answer);
    bool read_small_body(Exchange& x, std::string& body);
    bool send_response(HttpConnection& connection, unsigned version, bool keep_alive,
                       const Response& answer, bool head);
    std::optional<Refusal> receive_upload(Exchange& x, const std::string& incoming);
    void stream_events(HttpConnection& connection, unsigned version, std::string_view last_event_id,
                       bool head);

    std::string web_folder = zmf::station::web_folder();
};

namespace {

// Sends a file of the page; false when it is not there. The page itself comes in the
// language that the browser likes more.
bool serve_page_file(HttpConnection& connection, unsigned version, bool& keep_alive,
                     const WebFile& file, const std::string& accept_language, bool head) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view language;
    if (file.path.size() >= 11 &&
        file.path.compare(file.path.size() - 11, 11, "/index.html") == 0) {
        language = page_language(accept_language);
        text = with_language(std::move(text), language);
    }
    if (!connection.send_page(std::move(text), file.content_type, language, version, keep_alive,
                              head)) {
        keep_alive = false;
    }
    return true;
}

constexpr const char* kCodingsTaken = "the station reads no transfer coding but chunked alone";

// Sends an error's answer on a connection that then ends.
void send_error(HttpConnection& connection, const Response& answer) {
    connection.send_json(answer.status, 11, false, answer.body, {}, false);
}

}  // namespace

void HttpServer::State::serve(HttpConnection& connection, const Peer& peer) {
    connection.watch(std::chrono::seconds(limits.seconds), &book, peer.id);
    bool keep_alive = true;
    bool first = true;
    while (keep_alive && !stopping) {
        book.waiting(peer.id);
        RequestHead head;
        HeadRead read = connection.read_head(
            limits.header_bytes,
            std::chrono::seconds(first ? limits.header_seconds : limits.idle_seconds),
            std::chrono::seconds(limits.header_seconds), head);
        first = false;
        if (read == HeadRead::too_long) {
            send_error(connection, error_answer(431, "the request line and headers are too long"));
            break;
        }
        if (read == HeadRead::bad_coding) {
            send_error(connection, error_answer(501, kCodingsTaken));
            break;
        }
        if (read == HeadRead::malformed) {
            send_error(connection, error_answer(400, "the request is no HTTP request"));
            break;
        }
        if (read != HeadRead::read) {
            break;
        }
        answer(connection, head, keep_alive, peer);
    }
    connection.end();
}

// Sends a handler's answer; false when the client is gone.
bool HttpServer::State::send_response(HttpConnection& connection, unsigned version, bool keep_alive,
                                      const Response& answer, bool head) {
    if (answer.kind == Response::Kind::file) {
        FileSent sent = connection.send_file(answer.file, answer.content_type, answer.headers,
                                             version, keep_alive, head);
        if (sent == FileSent::missing) {
            Refusal gone = answer.missing.value_or(refused::NoFile{});
            return send_response(connection, version, keep_alive, refusal_answer(gone), head);
        }
        return sent == FileSent::sent;
    }
    return connection.send_json(answer.status, version, keep_alive, answer.body, answer.headers,
                                head);
}

HttpServer::State::Incoming HttpServer::State::incoming_of(const RequestHead& head,
                                                           const Peer& peer) const {
    Incoming in;
    in.version = head.version;
    in.target = head.target;
    in.head = head.head;
    in.get = head.get;
    in.method_text = head.method;
    in.host = head.host;
    in.cookie = head.cookie;
    in.authorization = head.authorization;
    in.last_event_id = head.last_event_id;
    in.accept_language = head.accept_language;
    in.site.origin = head.origin;
    in.site.fetch_site = head.fetch_site;
    in.site.referer = head.referer;
    in.expects_continue = head.expects_continue;
    in.has_body = head.has_body;
    in.content_length = head.content_length;
    // Only a trusted proxy says who its client is and whether the browser spoke TLS to it.
    in.client =
        proxies.client_of(peer.address, {head.forwarded_for.begin(), head.forwarded_for.end()});
    if (peer.proxy) {
        in.over_tls = head.forwarded_https;
    }
    if (head.hosts > 1 || head.origins > 1) {
        in.refused = error_answer(400, "a request has one Host and at most one Origin", true);
    } else if (!head.codings_taken) {
        in.refused = error_answer(501, kCodingsTaken, true);
    } else if (head.length_and_coding) {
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
    if (!send_response(x.connection, x.in.version, x.keep_alive, sent, x.in.head)) {
        x.keep_alive = false;
    }
}

bool HttpServer::State::read_small_body(Exchange& x, std::string& body) {
    if (!x.in.has_body) {
        book.working(x.peer.id);
        return true;
    }
    BodyRead read = x.connection.read_body(limits.body_bytes, body);
    if (read != BodyRead::read) {
        x.keep_alive = false;
        if (read == BodyRead::too_large) {
            reply(x, error_answer(413, "the request's body is too large"));
        }
        return false;
    }
    return true;
}

void HttpServer::State::answer(HttpConnection& connection, const RequestHead& head,
                               bool& keep_alive, const Peer& peer) {
    Exchange x{connection, keep_alive, incoming_of(head, peer), peer};
    keep_alive = head.keep_alive;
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
    if (foreign && (api || !x.in.get)) {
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
    std::optional<WebFile> file = x.in.get ? web_file(web_folder, path) : std::nullopt;
    if (!file || !serve_page_file(connection, x.in.version, keep_alive, *file, x.in.accept_language,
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
        stream_events(x.connection, x.in.version, x.in.last_event_id, x.in.head);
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
    UploadRead read = x.connection.read_upload(incoming, station.max_upload(),
                                               x.in.expects_continue, x.in.version);
    switch (read.ending) {
        case UploadRead::Ending::whole:
            return std::nullopt;
        case UploadRead::Ending::too_large:
            return refused::UploadTooLarge{};
        case UploadRead::Ending::disk_full:
            return refused::NotWritten{refused::NotWritten::What::full, read.message};
        case UploadRead::Ending::cut_short:
            return refused::UploadCut{read.message};
        case UploadRead::Ending::cannot_keep:
            break;
    }
    return refused::NotWritten{refused::NotWritten::What::upload, read.message};
}

void HttpServer::State::stream_events(HttpConnection& connection, unsigned version,
                                      std::string_view last_event_id, bool head) {
    if (!connection.send_event_header(version) || head) {
        return;
    }
    // A client that reads nothing fills the little the socket holds for it within a few
    // events, and is then let go by the write's time without progress.
    connection.shrink_send_buffer(16 * 1024);
    EventLog& events = event_log;
    uint64_t sequence = events.last();
    std::optional<int64_t> last_seen = number(last_event_id);
    if (last_seen && static_cast<uint64_t>(*last_seen) <= sequence &&
        sequence - static_cast<uint64_t>(*last_seen) < EventLog::kKept) {
        sequence = static_cast<uint64_t>(*last_seen);
    }
    std::string hello = ": rdgld events\nretry: 2000\n\n";
    bool going = connection.write(hello);
    int quiet = 0;
    while (going && !stopping) {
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
            going = connection.write(text);
        }
        // A peer that has gone is noticed between events too.
        if (going && connection.client_left()) {
            break;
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

zmf::io::Status HttpServer::listen() {
    return state_->listener.listen(state_->address.host, state_->address.port);
}

uint16_t HttpServer::port() const {
    return state_->listener.port();
}

void HttpServer::run() {
    State& s = *state_;
    while (!s.stopping) {
        std::unique_ptr<HttpConnection> accepted = s.listener.accept();
        if (!accepted) {
            if (s.stopping) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors
            continue;
        }
        std::string remote = accepted->remote_address();
        std::string from = normal_address(remote).value_or(remote);
        bool proxy = s.proxies.trusts(from);
        std::optional<ConnectionBook::Id> id =
            s.book.admit(accepted->descriptor(), client_at(from), !proxy);
        if (!id) {
            // Turned away at once: every connection of its address, network or of all is
            // busy with a request, or carries a session.
            accepted->watch(std::chrono::seconds(1));
            send_error(*accepted, error_answer(503, "too many connections at once; try again"));
            continue;
        }
        State::Peer peer{from, proxy, *id};
        std::shared_ptr<HttpConnection> client = std::move(accepted);
        {
            std::lock_guard lock(s.mutex);
            ++s.threads;
        }
        auto finished = [&s, client, id = *id] {
            // Out of the book before the descriptor can be given to another connection.
            s.book.leave(id);
            client->close();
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
    state_->listener.stop();
    // Every client's reads and writes end at once.
    state_->book.close_all();
}

}  // namespace zmf::station
