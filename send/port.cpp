// The device a plot goes to.
#include "send/port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

const std::pair<long, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

}  // namespace

std::string open_port(const std::string& path, Port& port) {
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    int fd = -1;
    if (exists && S_ISCHR(st.st_mode)) {
        // O_NONBLOCK for the open only, so that a serial port without carrier does not hold it.
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) {
            fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd >= 0) {
            int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            port.kind = isatty(fd) ? DeviceKind::serial : DeviceKind::printer;
        }
    } else {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
        port.kind = DeviceKind::file;
    }
    if (fd < 0) {
        return "rdglsend: cannot open device '" + path + "': " + std::strerror(errno) + "\n";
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
