// The Linux layer behind the output routes.
//
// A plotter on a serial port must receive every byte unchanged, so when the opened output is a
// terminal its output processing (OPOST) is switched off; speed, parity and flow control stay
// as the user set them with stty. The settings are put back when the output is closed.
//
// A run can also end by a signal: Ctrl-C, a hang-up, kill, timeout's SIGALRM, a CPU or file
// size limit. While an output is open, every signal whose default action ends the process
// first puts a terminal's settings back and removes a regular output file (its plot is cut),
// then ends the run as the signal would have. Signals that were ignored (as nohup ignores
// SIGHUP) stay ignored.
#include "output/device.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace zmf {

namespace {

// What a signal must undo; one output is open at a time.
volatile sig_atomic_t watched_terminal_fd = -1;
termios watched_terminal_settings{};
volatile sig_atomic_t watched_file_set = 0;
char watched_file[PATH_MAX + 1] = {};

// Every signal whose default action ends the process (all but SIGKILL and SIGSTOP, which
// cannot be caught), the real-time signals included.
struct SignalList {
    std::array<int, 96> numbers{};
    std::size_t count = 0;
};

SignalList terminating_signals() {
    SignalList list;
    for (int s : {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
        list.numbers[list.count++] = s;
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX && list.count < list.numbers.size(); ++s) {
        list.numbers[list.count++] = s;
    }
    return list;
}

SignalList watched_signals;
struct sigaction previous_actions[96];
bool watching = false;

// tcsetattr and unlink are async-signal-safe. The default action then ends the run.
extern "C" void undo_on_signal(int signal_number) {
    if (watched_terminal_fd >= 0) {
        tcsetattr(watched_terminal_fd, TCSANOW, &watched_terminal_settings);
    }
    if (watched_file_set != 0) {
        unlink(watched_file);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void watch_signals() {
    if (watching) {
        return;
    }
    watching = true;
    watched_signals = terminating_signals();
    for (std::size_t i = 0; i < watched_signals.count; ++i) {
        struct sigaction action {};
        action.sa_handler = undo_on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(watched_signals.numbers[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler != SIG_IGN) {
            sigaction(watched_signals.numbers[i], &action, nullptr);
        }
    }
}

void stop_watching_signals() {
    watched_terminal_fd = -1;
    watched_file_set = 0;
    if (!watching) {
        return;
    }
    for (std::size_t i = 0; i < watched_signals.count; ++i) {
        sigaction(watched_signals.numbers[i], &previous_actions[i], nullptr);
    }
    watching = false;
}

void make_raw_output(DeviceHandle& handle) {
    if (!isatty(handle.fd) || tcgetattr(handle.fd, &handle.saved) != 0) {
        return;
    }
    handle.is_terminal = true;
    watched_terminal_settings = handle.saved;
    watched_terminal_fd = handle.fd;
    watch_signals();
    termios raw = handle.saved;
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(handle.fd, TCSANOW, &raw);
}

// A regular file is removed if the run fails or is killed; a name too long to keep for the
// signal handler is still removed by a failed run.
void watch_regular_file(const std::string& path, DeviceHandle& handle) {
    struct stat st {};
    if (fstat(handle.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    handle.regular_file = path;
    if (path.size() < sizeof watched_file) {
        std::memcpy(watched_file, path.c_str(), path.size() + 1);
        watched_file_set = 1;
        watch_signals();
    }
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
    if (handle.is_terminal) {
        tcdrain(handle.fd);
        tcsetattr(handle.fd, TCSANOW, &handle.saved);
    }
    stop_watching_signals();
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
