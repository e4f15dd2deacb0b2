// Reads and writes with deadlines.
#include "station/timed_stream.hpp"

#include <algorithm>
#include <cerrno>

namespace zmf::station {

TimedStream::TimedStream(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds stretch,
                         ConnectionBook* book, ConnectionBook::Id id)
    : socket_(socket), stretch_(stretch), book_(book), id_(id) {
    boost::system::error_code ignored;
    socket_.non_blocking(true, ignored);
}

namespace {

// Polls fd for events until limit; the events seen, 0 when the time ran out.
short poll_until(int fd, short events, TimedStream::Clock::time_point limit) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - TimedStream::Clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000000)));
        if (ready > 0) {
            return p.revents;
        }
        if (ready < 0 && errno != EINTR) {
            return POLLERR;
        }
    }
}

}  // namespace

bool TimedStream::readable_before(Clock::time_point limit) {
    if (deadline_) {
        limit = std::min(limit, *deadline_);
    }
    return poll_until(socket_.native_handle(), POLLIN, limit) != 0;
}

bool TimedStream::wait_for(short events, boost::beast::error_code& ec) {
    Clock::time_point limit = Clock::now() + stretch_;
    if (deadline_) {
        limit = std::min(limit, *deadline_);
    }
    if (poll_until(socket_.native_handle(), events, limit) == 0) {
        ec = boost::asio::error::timed_out;
        return false;
    }
    // Readable, writable, or broken: the next read or write says which.
    ec = {};
    return true;
}

}  // namespace zmf::station
