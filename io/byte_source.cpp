// Where bytes to be read come from: a file descriptor or memory.
#include "io/byte_source.hpp"

#include <unistd.h>

#include <cerrno>

namespace zmf::io {

// Hands out bytes through one read call, whether they come from a descriptor, from memory, or from
// a held prefix and then another source. The views in memory shrink as they are copied out, so an
// empty one means the end, or the switch to the rest.
ssize_t FdSource::read(char* data, std::size_t size) {
    while (true) {
        ssize_t n = ::read(fd_, data, size);
        if (n >= 0 || errno != EINTR) {
            return n < 0 ? -1 : n;
        }
    }
}

ssize_t MemorySource::read(char* data, std::size_t size) {
    std::size_t n = bytes_.copy(data, size);
    bytes_.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

ssize_t PrefixedSource::read(char* data, std::size_t size) {
    if (prefix_.empty()) {
        return rest_.read(data, size);
    }
    // The prefix's last piece goes out alone: with 3 bytes left and size 10, this call returns 3.
    std::size_t n = prefix_.copy(data, size);
    prefix_.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

}  // namespace zmf::io
