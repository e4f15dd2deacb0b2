// The device a plot goes to.
#include "send/port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace rdgl::send {

volatile sig_atomic_t stop_signal = 0;

namespace {

volatile sig_atomic_t restore_fd = -1;
termios restore_settings{};

extern "C" void ask_to_stop(int signal_number) {
    stop_signal = signal_number;
}

extern "C" void restore_and_end(int signal_number) {
    if (restore_fd >= 0) {
        tcsetattr(restore_fd, TCSANOW, &restore_settings);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
        return;  // as nohup left it
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

std::string cannot_open(const std::string& path, int error) {
    return "rdglsend: cannot open device '" + path + "': " + std::strerror(error) + "\n";
}

// Whether a missing name would be made in /dev, where a file is no device: an unplugged
// adapter's name.
bool under_device_folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return path.rfind("/dev/", 0) == 0;
    }
    std::string resolved = real;
    std::free(real);
    return resolved == "/dev" || resolved.rfind("/dev/", 0) == 0;
}

// A named pipe is opened when its reader is there, waiting at most timeout seconds for one.
int open_pipe(const std::string& path, double timeout) {
    for (int waited_ms = 0;; waited_ms += 20) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || waited_ms >= timeout * 1000 || stop_signal != 0) {
            return -1;
        }
        usleep(20000);
    }
}

// The terminal majors of serial lines: the 8250 family (ttyS, from minor 64; below are the
// virtual consoles), pseudo-terminals, ACM modems, USB serial adapters, and the low-density
// serial ports of ARM boards (ttyAMA, ttySAC and others).
bool is_tty_major(unsigned int m) {
    return m == 4 || (m >= 136 && m <= 143) || m == 166 || m == 188 || m == 204;
}

// Whether a device class of the kernel is that of terminals (a serial driver with a major of
// its own, ttyTHS or ttymxc say).
bool is_tty_class(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[256];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return std::strcmp(name != nullptr ? name + 1 : target, "tty") == 0;
}

// A parallel printer port (lp) or a USB printer (usb/lp, minors 0 to 15 of the USB major).
bool is_printer_port(dev_t device) {
    return major(device) == 6 || (major(device) == 180 && minor(device) < 16);
}

// A port a plotter hangs on: a printer port, or a serial line (never the console, the
// controlling terminal or the pseudo-terminal multiplexer of major 5, nor a virtual console).
bool is_plotter_port(dev_t device) {
    unsigned int m = major(device);
    if (m == 5 || (m == 4 && minor(device) < 64)) {
        return false;
    }
    return is_printer_port(device) || is_tty_major(m) || is_tty_class(device);
}

// Whether a path names no more than it seems to: absolute, with no empty, "." or ".."
// component.
bool is_clean_path(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') {
        return false;
    }
    std::size_t begin = 1;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string_view part(path.data() + begin, end - begin);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

const std::pair<long, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

}  // namespace

std::string open_port(const std::string& path, Port& port, DevicePolicy policy, double open_timeout,
                      bool* refused) {
    auto refuse = [&](const std::string& why) {
        if (refused != nullptr) {
            *refused = true;
        }
        return "rdglsend: '" + path + "' " + why + "\n";
    };
    bool ports_only = policy == DevicePolicy::plotter_port_only;
    if (ports_only && !is_clean_path(path)) {
        return refuse(
            "is no clean full path (no empty, '.' or '..' part); name the port as "
            "/dev/ttyUSB0 or /dev/serial/by-id/...");
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        int error = errno;
        if (ports_only || error != ENOENT || under_device_folder(path)) {
            if (ports_only && refused != nullptr) {
                *refused = true;
            }
            return cannot_open(path, error);
        }
        port.kind = DeviceKind::file;  // a new copy, made once every check has passed
        port.path = path;
        return "";
    }
    if (S_ISREG(st.st_mode) && !ports_only) {
        port.kind = DeviceKind::file;
        port.path = path;
        return "";
    }
    if (S_ISFIFO(st.st_mode) && !ports_only) {
        int fd = open_pipe(path, open_timeout);
        if (fd < 0) {
            return errno == ENXIO ? "rdglsend: nobody reads the pipe '" + path + "'\n"
                                  : cannot_open(path, errno);
        }
        port.fd = fd;
        port.kind = DeviceKind::pipe;
        port.path = path;
        return "";
    }
    if (!S_ISCHR(st.st_mode)) {
        return ports_only ? refuse("is no serial or printer port")
                          : "rdglsend: cannot open device '" + path +
                                "': it is neither a device nor a file\n";
    }
    if (ports_only && !is_plotter_port(st.st_rdev)) {
        return refuse("is no serial or printer port");
    }
    // O_NONBLOCK for the open only, so that a serial port without carrier does not hold it.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        return cannot_open(path, errno);
    }
    // The descriptor is checked again: the name may have been changed since it was looked at.
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev ||
        (ports_only && !is_printer_port(opened.st_rdev) && isatty(fd) != 1)) {
        close(fd);
        return ports_only ? refuse("is no serial or printer port") : cannot_open(path, EINVAL);
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    port.fd = fd;
    port.kind = isatty(fd) ? DeviceKind::serial : DeviceKind::printer;
    port.path = path;
    return "";
}

std::string open_copy_file(Port& port) {
    int fd = open(port.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return cannot_open(port.path, errno);
    }
    port.fd = fd;
    return "";
}

std::string set_up_serial(Port& port, const SendOptions& options, Handshake handshake) {
    termios t{};
    if (tcgetattr(port.fd, &t) != 0) {
        return std::string("rdglsend: cannot read the port's settings: ") + std::strerror(errno) +
               "\n";
    }
    port.saved = t;
    port.settings_saved = true;
    restore_settings = t;
    restore_fd = port.fd;
    speed_t speed = 0;
    bool known = false;
    for (const auto& [baud, code] : kSpeeds) {
        if (baud == options.baud) {
            speed = code;
            known = true;
        }
    }
    if (!known) {
        return "rdglsend: the port cannot run at " + std::to_string(options.baud) + " baud\n";
    }
    cfmakeraw(&t);
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    t.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL | (options.data_bits == 7 ? CS7 : CS8));
    if (options.parity != Parity::none) {
        t.c_cflag |= PARENB;
        if (options.parity == Parity::odd) {
            t.c_cflag |= PARODD;
        }
    }
    if (options.stop_bits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    if (handshake == Handshake::xonxoff) {
        t.c_iflag |= IXON;
    }
    if (handshake == Handshake::rtscts) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(port.fd, TCSANOW, &t) != 0) {
        return std::string("rdglsend: cannot set the port up: ") + std::strerror(errno) + "\n";
    }
    return "";
}

void close_port(Port& port) {
    if (port.fd < 0) {
        return;
    }
    if (port.settings_saved) {
        // Answers the plotter may still send to a last query are read and dropped first: with
        // the old settings (echo on) the port would send them back to the plotter.
        char junk[256];
        for (int quiet = 0, round = 0; quiet < 5 && round < 50; ++round) {
            pollfd p{port.fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && read(port.fd, junk, sizeof junk) > 0) {
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        tcflush(port.fd, TCIFLUSH);
        tcsetattr(port.fd, TCSANOW, &port.saved);
    }
    restore_fd = -1;
    close(port.fd);
    port = Port{};
}

void watch_signals(const Port&) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        set_handler(s, ask_to_stop);
    }
    for (int s : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,
                  SIGPWR, SIGSYS, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
        set_handler(s, restore_and_end);
    }
}

}  // namespace rdgl::send
