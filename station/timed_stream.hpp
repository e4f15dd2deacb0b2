// A client's connection as Beast reads and writes it, with deadlines that fire: the socket is
// non-blocking and each read or write waits in poll() for at most its time without progress
// (and never past a deadline set for a whole step, such as a request's header), then fails
// with timed_out. A blocking socket's reads would wait again without limit on a receive
// timeout. While a read or write waits on the client, the connection book knows it, so that
// the connection that has waited longest can be closed to make room for another.
#pragma once

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <optional>

#include "station/connection_book.hpp"

namespace zmf::station {

class TimedStream {
  public:
    using Clock = std::chrono::steady_clock;
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    // stretch: how long a read or write may wait without moving a byte.
    TimedStream(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds stretch,
                ConnectionBook* book = nullptr, ConnectionBook::Id id = 0);

    executor_type get_executor() { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return socket_; }
    void set_stretch(std::chrono::milliseconds stretch) { stretch_ = stretch; }
    // No read or write goes on past this point, whatever its progress; nullopt: none.
    void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
        while (true) {
            std::size_t n = socket_.read_some(buffers, ec);
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
                return n;
            }
            if (book_ != nullptr) {
                book_->waiting(id_);
            }
            if (!wait_for(POLLIN, ec)) {
                return 0;
            }
        }
    }
    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) {
            throw boost::system::system_error(ec);
        }
        return n;
    }

    template <typename Buffers>
    std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
        bool waited = false;
        while (true) {
            std::size_t n = socket_.write_some(buffers, ec);
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
                if (!ec && book_ != nullptr && waited) {
                    book_->working(id_);
                }
                return n;
            }
            if (book_ != nullptr) {
                book_->waiting(id_);
            }
            waited = true;
            if (!wait_for(POLLOUT, ec)) {
                write_timed_out_ = true;
                return 0;
            }
        }
    }
    template <typename Buffers>
    std::size_t write_some(const Buffers& buffers) {
        boost::beast::error_code ec;
        std::size_t n = write_some(buffers, ec);
        if (ec) {
            throw boost::system::system_error(ec);
        }
        return n;
    }

    // Whether a write gave up on a client that took nothing in its time: what is still queued
    // for it will never go, and the connection is best reset rather than closed in order.
    bool write_timed_out() const { return write_timed_out_; }

    // Waits until the socket is readable, at most until limit (or the deadline); false then.
    bool readable_before(Clock::time_point limit);

  private:
    // Waits for events within the stretch and the deadline; false, with ec, where none came
    // or the connection broke.
    bool wait_for(short events, boost::beast::error_code& ec);

    boost::asio::ip::tcp::socket& socket_;
    std::chrono::milliseconds stretch_;
    std::optional<Clock::time_point> deadline_;
    ConnectionBook* book_;
    ConnectionBook::Id id_;
    bool write_timed_out_ = false;
};

}  // namespace zmf::station
