// A plain HTTP client on Boost.Beast, for the tests that drive the real rdgld.
#include "tests/helpers/http_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <optional>

namespace zmf::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A failed connection or an unreadable answer returns the reply untouched, with status 0.
// Redirects are not followed, and an error status such as 404 is returned like any other answer.
HttpReply http_request(uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const Headers& headers) {
    HttpReply reply;
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) {
        return reply;
    }
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) {
        // Set replaces a field of the same name, so a caller can override Host, and of a name
        // given twice the last value is sent.
        request.set(name, value);
    }
    request.body() = body;
    // Derives Content-Length from the body, so it has to follow the assignment of the body.
    request.prepare_payload();
    // The error is not tested here: the read below sets ec anew, so an answer sent before the
    // whole body was taken can still be read.
    http::write(socket, request, ec);
    // Kept across the rounds, because a read may already hold bytes of the message after a 100
    // Continue.
    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> answer;
    do {  // past any 100 Continue, to the answer
        // A parser takes a single message, so each round needs a new one.
        answer.emplace();
        // Raises Beast's default body limit to 1 GiB, so that large answers do not end in an
        // error.
        answer->body_limit(1u << 30);
        http::read(socket, buffer, *answer, ec);
    } while (!ec && answer->get().result_int() / 100 == 1);
    if (ec) {
        return reply;
    }
    http::response_parser<http::string_body>& parser = *answer;
    reply.status = static_cast<int>(parser.get().result_int());
    reply.body = parser.get().body();
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // A field that comes more than once keeps its last value.
        reply.headers[name] = std::string(field.value());
    }
    return reply;
}

uint16_t free_port() {
    asio::io_context io;
    // Port 0 lets the system choose; the acceptor closes on return, which frees the port for the
    // caller's program.
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The text is raw: it starts with the status line and headers, and a failed connection gives an
// empty string.
std::string read_events_until(uint16_t port, const std::function<bool(const std::string&)>& seen,
                              std::chrono::milliseconds limit) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    std::string text;
    if (ec) {
        return text;
    }
    std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(socket, asio::buffer(request), ec);
    timeval tick{0, 200000};
    // Each read waits 200 ms at most, then fails and lets the loop test the time limit again;
    // without this a silent stream would block past it.
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    auto until = std::chrono::steady_clock::now() + limit;
    char block[4096];
    while (!seen(text) && std::chrono::steady_clock::now() < until) {
        ssize_t n = ::read(socket.native_handle(), block, sizeof block);
        if (n > 0) {
            text.append(block, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // The other side has closed the stream, so no more text can come.
            break;
        }
    }
    return text;
}

}  // namespace zmf::test
