// Talking with the plotter over its line.
#include "send/link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "send/port.hpp"

namespace rdgl::send {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

Link::Result Link::write(std::string_view bytes, double stall_seconds) {
    double last_progress = now_seconds();
    while (!bytes.empty()) {
        if (stop_signal != 0) {
            return Result::stopped;
        }
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            last_progress = now_seconds();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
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

std::optional<std::string> Link::ask(std::string_view query, double timeout) {
    drop_pending_input();
    if (write(query, timeout) != Result::done) {
        return std::nullopt;
    }
    double until = now_seconds() + timeout;
    std::string answer;
    while (stop_signal == 0) {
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
            return std::nullopt;
        }
        if (now_seconds() >= until) {
            return std::nullopt;
        }
        wait_ready(fd_, POLLIN, until);
    }
    return std::nullopt;
}

std::optional<long> Link::ask_number(std::string_view query, double timeout) {
    std::optional<std::string> answer = ask(query, timeout);
    if (!answer) {
        return std::nullopt;
    }
    const char* text = answer->c_str();
    while (*text == ' ') {
        ++text;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) {
        return std::nullopt;
    }
    return value;
}

bool Link::wait_for(char byte, double timeout) {
    double until = now_seconds() + timeout;
    while (stop_signal == 0) {
        char c = 0;
        ssize_t n = ::read(fd_, &c, 1);
        if (n == 1) {
            if (c == byte) {
                return true;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (now_seconds() >= until) {
            return false;
        }
        wait_ready(fd_, POLLIN, until);
    }
    return false;
}

bool Link::pause(double seconds) {
    double until = now_seconds() + seconds;
    while (stop_signal == 0) {
        double left = until - now_seconds();
        if (left <= 0) {
            return true;
        }
        usleep(static_cast<useconds_t>((left < 0.05 ? left : 0.05) * 1e6));
    }
    return false;
}

}  // namespace rdgl::send
