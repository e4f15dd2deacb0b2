// Talking with the plotter over its line.
#include "send/link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "send/port.hpp"
#include "units/number_text.hpp"

namespace rdgl::send {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

namespace {

// Waits for the descriptor to be ready, at most the time left (in slices, to see a stop).
bool wait_ready(int fd, short events, double until) {
    double left = until - now_seconds();
    if (left <= 0) {
        return false;
    }
    pollfd p{fd, events, 0};
    int slice = static_cast<int>(left * 1000) + 1;
    poll(&p, 1, slice < 50 ? slice : 50);
    return (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

}  // namespace

Link::Link(int fd) : fd_(fd) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

void Link::note_failure() {
    if (errno == EIO || errno == ENXIO || errno == ENODEV) {
        gone_ = true;
    }
}

Link::Result Link::write(std::string_view bytes, double stall_seconds) {
    double last_progress = now_seconds();
    while (!bytes.empty()) {
        if (stopping()) {
            return Result::stopped;
        }
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            last_progress = now_seconds();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            note_failure();
            return Result::failed;
        }
        if (now_seconds() - last_progress > stall_seconds) {
            return Result::stalled;
        }
        wait_ready(fd_, POLLOUT, now_seconds() + 0.05);
    }
    return Result::done;
}

void Link::write_last(std::string_view bytes) {
    double until = now_seconds() + 1;
    while (!bytes.empty() && now_seconds() < until) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            wait_ready(fd_, POLLOUT, now_seconds() + 0.05);
        }
    }
}

void Link::drop_pending_input() {
    char junk[256];
    while (::read(fd_, junk, sizeof junk) > 0) {
    }
}

void Link::drop_until_quiet(double quiet_seconds) {
    // A plotter that chatters on is given up after ten quiet periods.
    double give_up = now_seconds() + 10 * quiet_seconds;
    double quiet_until = now_seconds() + quiet_seconds;
    char junk[256];
    while (!stopping() && now_seconds() < quiet_until && now_seconds() < give_up) {
        ssize_t n = ::read(fd_, junk, sizeof junk);
        if (n > 0) {
            quiet_until = now_seconds() + quiet_seconds;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        wait_ready(fd_, POLLIN, quiet_until < give_up ? quiet_until : give_up);
    }
}

std::optional<std::string> Link::ask(std::string_view query, double timeout) {
    drop_pending_input();
    if (write(query, timeout) != Result::done) {
        return std::nullopt;
    }
    double until = now_seconds() + timeout;
    std::string answer;
    while (!stopping()) {
        char c = 0;
        ssize_t n = ::read(fd_, &c, 1);
        if (n == 1) {
            if (c == '\r') {
                return answer;
            }
            if (c != '\n' && answer.size() < 256) {
                answer.push_back(c);
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            note_failure();
            return std::nullopt;
        }
        if (now_seconds() >= until) {
            drop_until_quiet(timeout);
            return std::nullopt;
        }
        wait_ready(fd_, POLLIN, until);
    }
    return std::nullopt;
}

Link::NumberAnswer Link::ask_number(std::string_view query, double timeout) {
    NumberAnswer result;
    std::optional<std::string> answer = ask(query, timeout);
    if (!answer) {
        return result;
    }
    result.text = *answer;
    std::string_view text = *answer;
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // A count of bytes: digits ("-0" reads as 0).
    std::optional<long> value = zmf::units::read_whole<long>(text, {.lowest = 0, .minus = true});
    if (!value) {
        result.kind = NumberAnswer::Kind::not_a_number;
        return result;
    }
    result.kind = NumberAnswer::Kind::number;
    result.value = *value;
    return result;
}

Link::Wait Link::wait_for(char byte, double timeout, bool end_on_empty_read) {
    double until = now_seconds() + timeout;
    while (!stopping()) {
        char c = 0;
        ssize_t n = ::read(fd_, &c, 1);
        if (n == 1) {
            if (c == byte) {
                return Wait::found;
            }
            continue;
        }
        if ((n == 0 && end_on_empty_read) || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            if (n < 0) {
                note_failure();
            }
            return Wait::closed;
        }
        if (now_seconds() >= until) {
            return Wait::timed_out;
        }
        wait_ready(fd_, POLLIN, until);
    }
    return Wait::stopped;
}

bool Link::pause(double seconds) const {
    double until = now_seconds() + seconds;
    while (!stopping()) {
        double left = until - now_seconds();
        if (left <= 0) {
            return true;
        }
        usleep(static_cast<useconds_t>((left < 0.05 ? left : 0.05) * 1e6));
    }
    return false;
}

}  // namespace rdgl::send
