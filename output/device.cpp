// The Linux layer behind the output routes.
//
// A plotter on a serial port must receive every byte unchanged, so when the opened output is a
// terminal its output processing (OPOST) is switched off; speed, parity and flow control stay
// as the user set them with stty. The settings are put back when the output is closed.
//
// A run can also end by a signal: while an output is open, the signals that end a run put a
// terminal's settings back and remove a regular output file (its plot is cut) before they do.
#include "output/device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/character_device.hpp"
#include "io/ending_signals.hpp"

namespace zmf {

namespace {

void make_raw_output(DeviceHandle& handle) {
    if (!handle.terminal.take(handle.fd)) {
        return;
    }
    watch_ending_signals(Interrupts::end_the_run);
    // A driver that refuses leaves the line as stty set it, as before the output was opened.
    static_cast<void>(handle.terminal.set_raw_output());
}

// A regular file is removed if the run fails or is killed; a name too long to keep for the
// signal handler is still removed by a failed run.
void watch_regular_file(const std::string& path, DeviceHandle& handle) {
    struct stat st {};
    if (fstat(handle.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    handle.regular_file = path;
    if (watch_file_for_removal(path.c_str())) {
        watch_ending_signals(Interrupts::end_the_run);
    }
}

}  // namespace

bool open_device(const std::string& path, DeviceHandle& handle) {
    int fd = open_character_device(path, DeviceAccess::write_only);
    if (fd < 0) {
        return false;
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
    watch_regular_file(path, handle);
    make_raw_output(handle);
    return true;
}

bool open_duplicate(int fd, DeviceHandle& handle) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return false;
    }
    handle.fd = copy;
    return true;
}

bool writes_regular_file(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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
    if (handle.terminal.holds()) {
        handle.terminal.drain();
        handle.terminal.restore();
    }
    if (!handle.regular_file.empty()) {
        unwatch_file();
    }
    stop_watching_ending_signals();
    bool ok = close(handle.fd) == 0 || errno == EINTR;
    handle = DeviceHandle{};
    return ok;
}

void discard_device(DeviceHandle& handle) {
    if (handle.fd < 0) {
        return;
    }
    std::string file = handle.regular_file;
    close_device(handle);
    if (!file.empty()) {
        unlink(file.c_str());
    }
}

}  // namespace zmf
