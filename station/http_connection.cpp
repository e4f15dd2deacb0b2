// A client's connection on Boost.Beast: the reads with their deadlines and limits, the writes of
// every kind of answer, and the connection's end.
#include "station/http_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "station/http_socket.hpp"
#include "station/timed_stream.hpp"

namespace zmf::station {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// Reads a request's header: its first byte within first_byte, and the whole of it within
// whole from there.
beast::error_code read_header_in_time(TimedStream& socket, beast::flat_buffer& buffer,
                                      http::request_parser<http::empty_body>& parser,
                                      std::chrono::seconds first_byte, std::chrono::seconds whole) {
    // The buffer may already hold the start of this request, read along with the one before. Its
    // first byte is then here, and the time for the whole header runs from now.
    bool started = buffer.size() > 0;
    Clock::time_point deadline = Clock::now() + (started ? whole : first_byte);
    while (true) {
        if (buffer.size() > 0) {
            beast::error_code ec;
            // The parser stops at the header's end, so the bytes of a body stay in the buffer for
            // read_body() or read_upload(). need_more only says that the header is not complete:
            // what was not consumed is offered again together with the next bytes.
            std::size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (ec && ec != http::error::need_more) {
                return ec;
            }
            if (parser.is_header_done()) {
                return {};
            }
        }
        // The deadline does not move with each read, so a header that trickles in byte by byte
        // still has to end in time.
        if (!socket.readable_before(deadline)) {
            return asio::error::timed_out;
        }
        beast::error_code ec;
        std::size_t n = socket.socket().read_some(buffer.prepare(4096), ec);
        if (ec == asio::error::would_block) {
            continue;
        }
        if (ec) {
            // An end before the first byte is a connection closed between requests; after it, the
            // request was cut off.
            return ec == asio::error::eof && started ? http::error::partial_message : ec;
        }
        buffer.commit(n);
        // The first byte changes the deadline. With 30 seconds for the first byte and 10 for the
        // whole, a first byte at second 25 means the header must be complete by second 35.
        if (!started && n > 0) {
            started = true;
            deadline = Clock::now() + whole;
        }
    }
}

// Whether a read failed because the request was no HTTP the parser takes (rather than the
// connection ending or timing out).
bool is_malformed(const beast::error_code& ec) {
    // Timeouts and socket errors belong to other categories. The three codes excepted are of
    // Beast's HTTP category as well, but say that the data ended and not that it was wrong.
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more;
}

// Reads what the client still sends for a moment and drops it, all within limit.
void drain_for(TimedStream& socket, std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    char scratch[4096];
    std::size_t dropped = 0;
    // Bounded in bytes as well as in time: 4 << 20 is 4,194,304 bytes. The count is looked at
    // before each read, so the last read may go past it by less than one scratch buffer.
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

// Sends an answer; to a HEAD request, its header alone (with the body's length).
template <typename Body>
bool send(TimedStream& socket, http::response<Body>& response, bool head = false) {
    beast::error_code ec;
    // Sets Content-Length from the body, and does so before the choice below, so that the answer
    // to a HEAD carries the length a GET would get.
    response.prepare_payload();
    if (head) {
        http::response_serializer<Body> serializer{response};
        http::write_header(socket, serializer, ec);
    } else {
        http::write(socket, response, ec);
    }
    return !ec;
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
    // A cache may keep the page but must ask the station again before using it.
    response.set(http::field::cache_control, "no-cache");
}

// The values of every field of a name, in order.
std::vector<std::string_view> values_of(const http::request_header<>& request,
                                        std::string_view name) {
    // The views point into the request's own fields and hold only as long as it does.
    std::vector<std::string_view> values;
    auto [first, last] = request.equal_range(name);
    for (auto field = first; field != last; ++field) {
        values.push_back(field->value());
    }
    return values;
}

std::vector<std::string> copied(const std::vector<std::string_view>& values) {
    // Owned strings, so that the RequestHead does not depend on the parser, which reading the body
    // moves away.
    return {values.begin(), values.end()};
}

// Whether a request's transfer codings are none, or chunked alone: anything else (gzip
// under chunked, a coding of another name) is no body this station can read.
bool codings_taken(const http::request_header<>& request) {
    // The codings of all the fields are gathered into one list, split at commas and trimmed.
    // "gzip, chunked" gives two and is refused, as are two fields of "chunked" each; " Chunked"
    // alone is taken.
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
            // An empty value still adds one empty coding, so a Transfer-Encoding field with
            // nothing in it is refused.
            codings.push_back(coding);
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
    }
    return codings.empty() || (codings.size() == 1 && beast::iequals(codings[0], "chunked"));
}

// The header as the station reads it.
RequestHead head_of(const http::request_parser<http::empty_body>& header) {
    const http::request_header<>& request = header.get();
    RequestHead head;
    head.version = request.version();
    head.target = std::string(request.target());
    head.method = std::string(request.method_string());
    head.head = request.method() == http::verb::head;
    // A HEAD counts as a get too; head alone tells the two apart.
    head.get = head.head || request.method() == http::verb::get;
    head.keep_alive = header.keep_alive();
    head.host = std::string(request[http::field::host]);
    for (std::string_view cookie : values_of(request, "Cookie")) {
        // Several Cookie fields become one text: "a=1" and "b=2" give "a=1; b=2".
        head.cookie += head.cookie.empty() ? "" : "; ";
        head.cookie += cookie;
    }
    head.authorization = std::string(request[http::field::authorization]);
    head.last_event_id = std::string(request["Last-Event-ID"]);
    head.accept_language = std::string(request[http::field::accept_language]);
    head.origin = std::string(request[http::field::origin]);
    head.fetch_site = std::string(request["Sec-Fetch-Site"]);
    head.referer = std::string(request[http::field::referer]);
    head.expects_continue = beast::iequals(request[http::field::expect], "100-continue");
    // A chunked body has no length given beforehand: has_body is then true while content_length is
    // 0.
    head.has_body = header.content_length().value_or(0) > 0 || header.chunked();
    head.content_length = header.content_length().value_or(0);
    head.forwarded_for = copied(values_of(request, "X-Forwarded-For"));
    std::vector<std::string_view> proto = values_of(request, "X-Forwarded-Proto");
    // Where the field comes more than once, the last one decides.
    head.forwarded_https = !proto.empty() && beast::iequals(proto.back(), "https");
    // The lookups above give one value even where a field is repeated, so the counts are kept for
    // the caller to tell.
    head.hosts = static_cast<int>(request.count(http::field::host));
    head.origins = static_cast<int>(request.count(http::field::origin));
    head.codings_taken = codings_taken(request);
    // Each of the two fields has its own say on where the body ends, so a request with both is
    // marked.
    head.length_and_coding = request.count(http::field::transfer_encoding) > 0 &&
                             request.count(http::field::content_length) > 0;
    return head;
}

}  // namespace

// The connection's Beast side. The stream is empty until watch() makes it, and the reads, the
// sends and end() use it unchecked, so watch() must come first.
struct HttpConnection::Wire {
    std::optional<TimedStream> stream;
    // Kept from one request to the next: a read may bring in more than the header, and the rest
    // belongs to the body or to the next request.
    beast::flat_buffer buffer;
    // The header of the request read last; reading its body takes it over.
    std::optional<http::request_parser<http::empty_body>> header;
    // Null while the connection is in no book; waiting() and working() then do nothing.
    ConnectionBook* book = nullptr;
    ConnectionBook::Id id = 0;

    void waiting() {
        if (book != nullptr) {
            book->waiting(id);
        }
    }
    void working() {
        if (book != nullptr) {
            book->working(id);
        }
    }
};

HttpConnection::HttpConnection(std::unique_ptr<Socket> socket)
    : socket_(std::move(socket)), wire_(std::make_unique<Wire>()) {}

// Defined here, where Wire is complete, as deleting it through its unique_ptr requires.
HttpConnection::~HttpConnection() = default;

int HttpConnection::descriptor() const {
    return socket_->socket.native_handle();
}

std::string HttpConnection::remote_address() const {
    boost::system::error_code ignored;
    tcp::endpoint remote = socket_->socket.remote_endpoint(ignored);
    return remote.address().to_string();
}

void HttpConnection::watch(std::chrono::milliseconds stretch, ConnectionBook* book,
                           ConnectionBook::Id id) {
    // The stream and the wire get the same book and id, so that both speak of the same entry. The
    // id comes from ConnectionBook::admit(), which takes the descriptor, so the connection exists
    // before it is watched.
    wire_->stream.emplace(socket_->socket, stretch, book, id);
    wire_->book = book;
    wire_->id = id;
}

HeadRead HttpConnection::read_head(std::size_t header_bytes, std::chrono::seconds first_byte,
                                   std::chrono::seconds whole, RequestHead& head) {
    // A fresh parser for each request, in place of the last one; the buffer keeps what was read
    // ahead.
    http::request_parser<http::empty_body>& header = wire_->header.emplace();
    header.header_limit(static_cast<std::uint32_t>(header_bytes));
    // The body's own limit is set once the request is known (an upload's, or a small one's);
    // the header's parser would otherwise refuse a large upload by its length.
    header.body_limit(boost::none);
    beast::error_code ec =
        read_header_in_time(*wire_->stream, wire_->buffer, header, first_byte, whole);
    // This code and bad_transfer_encoding also count as malformed to is_malformed(), so they must
    // be tested before it to get answers of their own.
    if (ec == http::error::header_limit) {
        return HeadRead::too_long;
    }
    if (ec == http::error::bad_transfer_encoding) {
        return HeadRead::bad_coding;
    }
    if (is_malformed(ec)) {
        return HeadRead::malformed;
    }
    // What is left is a timeout, a socket error or the client's end of the connection. head is
    // filled in only on success.
    if (ec) {
        return HeadRead::ended;
    }
    head = head_of(header);
    return HeadRead::read;
}

BodyRead HttpConnection::read_body(std::size_t limit, std::string& body) {
    // Takes over the parser of read_head(), so one header serves for one body: another read_head()
    // must come before the next. Bytes of the body already in the buffer are used before the
    // socket is read.
    http::request_parser<http::string_body> parser(std::move(*wire_->header));
    parser.body_limit(limit);
    beast::error_code ec;
    http::read(*wire_->stream, wire_->buffer, parser, ec);
    // The wait on the client is over however the read ended.
    wire_->working();
    if (ec) {
        return ec == http::error::body_limit ? BodyRead::too_large : BodyRead::broken;
    }
    body = std::move(parser.get().body());
    return BodyRead::read;
}

UploadRead HttpConnection::read_upload(const std::string& path, std::uint64_t limit,
                                       bool expects_continue, unsigned version) {
    // The body goes to the file as it arrives and is never held whole in memory. As in
    // read_body(), the header's parser is used up.
    http::request_parser<http::file_body> upload(std::move(*wire_->header));
    upload.body_limit(limit);
    beast::error_code ec;
    // write_new fails where the file exists. The return below leaves that file alone, since this
    // call did not make it.
    upload.get().body().open(path.c_str(), beast::file_mode::write_new, ec);
    if (ec) {
        wire_->working();
        return {UploadRead::Ending::cannot_keep, ec.message()};
    }
    if (expects_continue) {
        // The client waits for the word to send its body (curl does, for a large one).
        http::response<http::empty_body> go_on{http::status::continue_, version};
        http::write(*wire_->stream, go_on, ec);
    }
    // Where the go-ahead could not be sent, ec still holds that error: the read is skipped and the
    // upload ends as cut short, its file removed.
    if (!ec) {
        // A body that comes slowly counts as waiting, so the connection may be closed to make room
        // during the upload.
        wire_->waiting();
        http::read(*wire_->stream, wire_->buffer, upload, ec);
    }
    wire_->working();
    // Closed on success as well, before the caller is told that the file is there.
    upload.get().body().close();
    if (!ec) {
        return {};
    }
    std::error_code removed;
    // An upload that failed leaves no partial file. An error of the removal is dropped, so that
    // the reason reported is the upload's own.
    std::filesystem::remove(path, removed);
    using Ending = UploadRead::Ending;
    return {ec == http::error::body_limit                   ? Ending::too_large
            : ec == boost::system::errc::no_space_on_device ? Ending::disk_full
                                                            : Ending::cut_short,
            ec.message()};
}

bool HttpConnection::send_json(int status, unsigned version, bool keep_alive,
                               const std::string& body, const HeaderFields& added, bool head) {
    http::response<http::string_body> response{static_cast<http::status>(status), version};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(keep_alive);
    response.body() = body;
    for (const auto& [name, value] : added) {
        // insert() keeps fields of the same name side by side, as several Set-Cookie fields need;
        // set() would leave only the last.
        response.insert(name, value);
    }
    return send(*wire_->stream, response, head);
}

FileSent HttpConnection::send_file(const std::string& path, const std::string& content_type,
                                   const HeaderFields& fields, unsigned version, bool keep_alive,
                                   bool head) {
    http::response<http::file_body> response{http::status::ok, version};
    beast::error_code ec;
    response.body().open(path.c_str(), beast::file_mode::scan, ec);
    // Nothing has been sent at this point, so after missing the caller can still give another
    // answer. After broken it cannot, as part of this one may have gone out. Any failure to open
    // counts as missing.
    if (ec) {
        return FileSent::missing;
    }
    response.set(http::field::content_type, content_type);
    for (const auto& [name, value] : fields) {
        // set() replaces, so a field given by the caller wins over the content type above.
        response.set(name, value);
    }
    response.keep_alive(keep_alive);
    return send(*wire_->stream, response, head) ? FileSent::sent : FileSent::broken;
}

bool HttpConnection::send_page(std::string text, std::string_view content_type,
                               std::string_view language, unsigned version, bool keep_alive,
                               bool head) {
    http::response<http::string_body> response{http::status::ok, version};
    if (!language.empty()) {
        response.set(http::field::content_language, language);
        // Tells caches that the page depends on the request's language, or one reader's language
        // could be served to another.
        response.set(http::field::vary, "Accept-Language");
    }
    response.set(http::field::content_type, content_type);
    set_page_headers(response);
    response.keep_alive(keep_alive);
    response.body() = std::move(text);
    return send(*wire_->stream, response, head);
}

bool HttpConnection::send_event_header(unsigned version) {
    http::response<http::empty_body> response{http::status::ok, version};
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Accel-Buffering", "no");  // a reverse proxy passes each event at once
    // No length is set, since the stream has no known end: the body lasts until the connection
    // closes, so it cannot be kept alive.
    response.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{response};
    beast::error_code ec;
    // The header goes out alone; the events follow through write().
    http::write_header(*wire_->stream, serializer, ec);
    return !ec;
}

void HttpConnection::shrink_send_buffer(int bytes) {
    // With a smaller buffer the kernel holds less unread output, so writes to a client that has
    // stopped reading stall sooner.
    setsockopt(descriptor(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool HttpConnection::write(std::string_view text) {
    beast::error_code ec;
    // Returns once all of the text is written or a write fails, so false may mean that a part was
    // sent.
    asio::write(*wire_->stream, asio::buffer(text), ec);
    return !ec;
}

bool HttpConnection::client_left() {
    pollfd p{descriptor(), POLLIN, 0};
    // A timeout of 0 makes this a look without a wait. Errors and hang-ups are reported too,
    // though only POLLIN is asked for, and recv() then tells which it is.
    if (poll(&p, 1, 0) > 0) {
        char scratch[512];
        ssize_t n = ::recv(p.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        // 0 is the client's orderly end, also where it closed only its sending side. Bytes that
        // did arrive are dropped and mean that it is still there.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
    }
    return false;
}

void HttpConnection::end() {
    if (wire_->stream->write_timed_out()) {
        // Lingering for 0 seconds makes the close reset the connection and throw away the unsent
        // output, which this client was not taking.
        linger at_once{1, 0};
        setsockopt(descriptor(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        return;
    }
    beast::error_code ignored;
    // The client sees the end of the answer while its own bytes can still come in. Closing with
    // unread bytes would send a reset, which can destroy an answer the client has not read yet;
    // draining them first avoids that.
    socket_->socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Counted as waiting during the drain, so the connection can give way to a newcomer.
    wire_->waiting();
    drain_for(*wire_->stream, std::chrono::seconds(2));
}

void HttpConnection::close() {
    boost::system::error_code closing;
    // The form with an error code does not throw. ConnectionBook::leave() must have been called by
    // now, as the descriptor's number is free again after this.
    socket_->socket.close(closing);
}

}  // namespace zmf::station
