// Opening a character device.
#include "io/character_device.hpp"

#include <fcntl.h>

#include <cerrno>

namespace zmf {

int open_character_device(const std::string& path, DeviceAccess access) {
    // O_NONBLOCK for the open only: a serial port without carrier would hold it.
    constexpr int kOpenFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    if (access == DeviceAccess::read_write_or_write_only) {
        fd = open(path.c_str(), O_RDWR | kOpenFlags);
    }
    if (fd < 0 && (access == DeviceAccess::write_only || errno != ENOENT)) {
        fd = open(path.c_str(), O_WRONLY | kOpenFlags);
    }
    if (fd >= 0) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    return fd;
}

}  // namespace zmf
