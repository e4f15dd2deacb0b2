// The Linux layer behind the output routes.
//
// A plotter on a serial port must receive every byte unchanged, so when the opened output is a
// terminal its output processing (OPOST) is switched off; speed, parity and flow control stay
// as the user set them with stty. The settings are put back when the output is closed.
#include "output/device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zmf {

namespace {

void make_raw_output(DeviceHandle& handle) {
    if (!isatty(handle.fd) || tcgetattr(handle.fd, &handle.saved) != 0) {
        return;
    }
    handle.is_terminal = true;
    termios raw = handle.saved;
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(handle.fd, TCSANOW, &raw);
}

}  // namespace

bool open_device(const std::string& path, DeviceHandle& handle) {
    // O_NONBLOCK only for the open itself: a serial port without carrier would block it.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    handle.fd = fd;
    make_raw_output(handle);
    return true;
}

bool open_file(const std::string& path, DeviceHandle& handle) {
    if (path.empty()) {
        return false;
    }
    // A device named as the output (/dev/ttyUSB0, /dev/usb/lp0) is opened as the device
    // routes open theirs, so that a serial port without carrier does not block the open.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        return open_device(path, handle);
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    handle.fd = fd;
    make_raw_output(handle);
    return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_device(DeviceHandle& handle) {
    if (handle.fd < 0) {
        return true;
    }
    if (handle.is_terminal) {
        tcdrain(handle.fd);
        tcsetattr(handle.fd, TCSANOW, &handle.saved);
    }
    bool ok = close(handle.fd) == 0 || errno == EINTR;
    handle = DeviceHandle{};
    return ok;
}

}  // namespace zmf
