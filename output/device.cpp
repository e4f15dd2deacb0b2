// The Linux layer behind the output routes.
//
// A plotter on a serial port must receive every byte unchanged, so when the opened output is a
// terminal its output processing (OPOST) is switched off; speed, parity and flow control stay
// as the user set them with stty. The settings are put back when the output is closed, and
// also when the run is interrupted (Ctrl-C, a hang-up, kill), so that the port is left as the
// user set it.
#include "output/device.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace zmf {

namespace {

// The terminal whose settings an interruption must put back; one output is open at a time.
volatile sig_atomic_t interrupted_fd = -1;
termios interrupted_saved{};

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[std::size(kInterruptions)];

// tcsetattr is async-signal-safe. The default action then ends the run as it would have.
extern "C" void restore_on_interruption(int signal_number) {
    if (interrupted_fd >= 0) {
        tcsetattr(interrupted_fd, TCSANOW, &interrupted_saved);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Signals that are ignored (as nohup ignores SIGHUP) stay ignored.
void watch_interruptions() {
    for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
        struct sigaction action {};
        action.sa_handler = restore_on_interruption;
        sigemptyset(&action.sa_mask);
        sigaction(kInterruptions[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler != SIG_IGN) {
            sigaction(kInterruptions[i], &action, nullptr);
        }
    }
}

void stop_watching_interruptions() {
    for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
        sigaction(kInterruptions[i], &previous_actions[i], nullptr);
    }
}

void make_raw_output(DeviceHandle& handle) {
    if (!isatty(handle.fd) || tcgetattr(handle.fd, &handle.saved) != 0) {
        return;
    }
    handle.is_terminal = true;
    interrupted_saved = handle.saved;
    interrupted_fd = handle.fd;
    watch_interruptions();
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
        stop_watching_interruptions();
        interrupted_fd = -1;
    }
    bool ok = close(handle.fd) == 0 || errno == EINTR;
    handle = DeviceHandle{};
    return ok;
}

}  // namespace zmf
