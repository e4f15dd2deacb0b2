// The listening socket on Boost.Asio.
#include "station/http_listener.hpp"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>

#include "station/http_socket.hpp"

namespace zmf::station {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Opens, binds and listens on a TCP socket, then hands out each accepted client as a connection
// object. Its calls block in the calling thread and report errors through error codes, so the
// io_context is never run. It still has to be declared before the acceptor, which is built on it
// and must be destroyed first. Accepted sockets are built on it too, so they must not outlive this
// state.
struct HttpListener::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

HttpListener::HttpListener() : state_(std::make_unique<State>()) {}

HttpListener::~HttpListener() = default;

zmf::io::Status HttpListener::listen(const std::string& host, uint16_t port) {
    boost::system::error_code ec;
    asio::ip::address ip = asio::ip::make_address(host, ec);
    if (ec) {
        tcp::resolver resolver(state_->io);
        auto found = resolver.resolve(host, "", ec);
        if (ec || found.empty()) {
            return zmf::io::Status::failure("cannot find the address '" + host + "'");
        }
        ip = found.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(ip, port);
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Lets a restarted station bind while connections of its last run linger in TIME_WAIT; it
        // must precede the bind.
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return zmf::io::Status::failure("cannot listen on " + host + ":" + std::to_string(port) +
                                        ": " + ec.message());
    }
    return {};
}

uint16_t HttpListener::port() const {
    boost::system::error_code ec;
    // Asks the socket itself, since port 0 makes the kernel choose one; 0 comes back where nothing
    // is bound.
    tcp::endpoint endpoint = state_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::unique_ptr<HttpConnection> HttpListener::accept() {
    auto socket = std::make_unique<HttpConnection::Socket>(tcp::socket(state_->io));
    boost::system::error_code ec;
    state_->acceptor.accept(socket->socket, ec);
    if (ec) {
        return nullptr;
    }
    return std::make_unique<HttpConnection>(std::move(socket));
}

void HttpListener::stop() {
    boost::system::error_code ec;
    // shutdown() wakes an accept blocked on the descriptor; close() then frees it.
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
    state_->acceptor.close(ec);
}

}  // namespace zmf::station
