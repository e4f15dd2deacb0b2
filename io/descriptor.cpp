// An open file, pipe or device, and the calls made on it.
#include "io/descriptor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/ending_signals.hpp"

namespace zmf::io {

// Wraps one descriptor number together with whether it is owned, and turns the system calls made
// on it into Status and Result values. Moving leaves -1 behind, so a number has one closer.
// Writing comes in two forms: write_all loops until every byte is out, while write_some and
// read_some make a single call and leave waiting and retrying to the caller.
Descriptor Descriptor::borrow(int fd) {
    Descriptor borrowed(fd);
    borrowed.owned_ = false;
    return borrowed;
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(other.fd_), owned_(other.owned_) {
    other.fd_ = -1;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; a failure of that close is
        // dropped here.
        static_cast<void>(close());
        fd_ = other.fd_;
        owned_ = other.owned_;
        other.fd_ = -1;
    }
    return *this;
}

Status Descriptor::close() {
    int fd = fd_;
    // Forgotten before the close, so a second call, or the destructor after an explicit close,
    // does nothing. An interrupted close is not retried: Linux has already freed the number, which
    // another open may have been given.
    fd_ = -1;
    if (fd < 0 || !owned_) {
        return {};
    }
    if (::close(fd) != 0 && errno != EINTR) {
        return Status::failure(std::strerror(errno));
    }
    return {};
}

bool Descriptor::is_terminal() const {
    return fd_ >= 0 && isatty(fd_) == 1;
}

Result<struct stat> Descriptor::file_status() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        return Status::failure(std::strerror(errno));
    }
    return st;
}

Result<Descriptor> Descriptor::duplicate() const {
    int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return Status::failure(std::strerror(errno));
    }
    // The copy is owned, and so closed by its holder, even where this descriptor is only borrowed.
    return Descriptor(copy);
}

Status Descriptor::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A non-blocking descriptor that is full: wait up to 50 ms for room, then try again, for
        // as long as it takes.
        if (n < 0 && errno == EAGAIN) {
            wait(Ready::to_write, 50);
            continue;
        }
        // Zero bytes taken counts as a failure, since retrying could loop for ever.
        if (n <= 0) {
            return n < 0 ? failure_of_transfer(errno)
                         : Status::failure("the device takes no more bytes");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The flag belongs to the open file, not to the number, so descriptors made by duplicate() become
// non-blocking too.
void Descriptor::return_at_once() {
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

Result<std::size_t> Descriptor::write_some(std::string_view bytes) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
        return static_cast<std::size_t>(n);
    }
    // Zero means that nothing was taken this time, not that the device failed; the caller offers
    // the same bytes again.
    if (errno == EAGAIN || errno == EINTR) {
        return std::size_t{0};
    }
    return failure_of_transfer(errno);
}

Result<ReadSome> Descriptor::read_some(char* into, std::size_t size) {
    ssize_t n = ::read(fd_, into, size);
    if (n > 0) {
        return ReadSome{static_cast<std::size_t>(n), false};
    }
    // A read of 0 bytes is reported as the end, so size must be above 0.
    if (n == 0) {
        return ReadSome{0, true};
    }
    if (errno == EAGAIN || errno == EINTR) {
        return ReadSome{};
    }
    return failure_of_transfer(errno);
}

void Descriptor::wait(Ready ready, int milliseconds) {
    pollfd p{fd_, ready == Ready::to_read ? short{POLLIN} : short{POLLOUT}, 0};
    poll(&p, 1, milliseconds);
}

Status failure_of_transfer(int error) {
    bool gone = error == EIO || error == ENXIO || error == ENODEV;
    return Status::failure(std::strerror(error), gone ? Fault::gone : Fault::failed);
}

Result<Descriptor> open_pipe_writer(const std::string& path, double timeout) {
    // A non-blocking open of a pipe without a reader fails with ENXIO, the one error worth
    // retrying. With timeout 0.05 the tries come at 0, 20, 40 and 60 ms, and the last gives up as
    // 60 >= 50; with 0 there is one try.
    for (int waited_ms = 0;; waited_ms += 20) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Non-blocking mode served only the open; later writes wait for the reader.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return Descriptor(fd);
        }
        if (errno != ENXIO) {
            return Status::failure(std::strerror(errno));
        }
        if (waited_ms >= timeout * 1000 || stop_signal != 0) {
            return Status::failure("nobody reads it", Fault::missing);
        }
        usleep(20000);
    }
}

Result<Descriptor> create_file(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Status::failure(std::strerror(errno));
    }
    return Descriptor(fd);
}

}  // namespace zmf::io
