// A terminal line's settings and its driver's answers.
#include "io/terminal.hpp"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/ending_signals.hpp"

namespace zmf {

namespace {

// Borrows a terminal's settings: take saves them and registers them for the signal handlers, the
// setters change the live terminal, and restore writes the saved ones back and frees the slot. fd_
// is -1 while nothing is held, which makes restore, drain and the flushes do nothing. A move
// empties its source, so that only one object puts the settings back.
const std::pair<long, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

bool speed_of(long baud, speed_t& speed) {
    for (const auto& [known, code] : kSpeeds) {
        if (known == baud) {
            speed = code;
            return true;
        }
    }
    return false;
}

}  // namespace

Terminal::Terminal(Terminal&& other) noexcept
    : fd_(other.fd_), slot_(other.slot_), saved_(other.saved_) {
    other.fd_ = -1;
    other.slot_ = -1;
}

Terminal& Terminal::operator=(Terminal&& other) noexcept {
    if (this != &other) {
        // Puts back what this object held; otherwise its terminal would stay changed and its slot
        // taken.
        restore();
        fd_ = other.fd_;
        slot_ = other.slot_;
        saved_ = other.saved_;
        other.fd_ = -1;
        other.slot_ = -1;
    }
    return *this;
}

bool Terminal::take(int fd) {
    // Must come first, since tcgetattr below overwrites saved_. After a failure nothing is held.
    restore();
    if (isatty(fd) != 1 || tcgetattr(fd, &saved_) != 0) {
        return false;
    }
    fd_ = fd;
    // With every slot taken this is -1: restore still works, but the signal handlers do not know
    // this terminal.
    slot_ = watch_terminal(fd, saved_);
    return true;
}

Status Terminal::set_line(const LineSettings& line) {
    termios t{};
    // Starts from the live settings, unlike set_raw_output and set_echo_off, which start from the
    // saved ones.
    if (tcgetattr(fd_, &t) != 0) {
        return Status::failure(std::string("cannot read the port's settings: ") +
                               std::strerror(errno));
    }
    speed_t speed = 0;
    if (!speed_of(line.baud, speed)) {
        return Status::failure("the port cannot run at " + std::to_string(line.baud) + " baud");
    }
    cfmakeraw(&t);
    // cfmakeraw leaves PARODD, CSTOPB and CRTSCTS as they were, so they are cleared before the
    // line's settings choose. 7 bits, odd parity and 2 stop bits end as CS7, PARENB, PARODD and
    // CSTOPB.
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    t.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL | (line.data_bits == 7 ? CS7 : CS8));
    if (line.parity != Parity::none) {
        t.c_cflag |= PARENB;
        if (line.parity == Parity::odd) {
            t.c_cflag |= PARODD;
        }
    }
    if (line.stop_bits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    if (line.flow == FlowControl::xonxoff) {
        t.c_iflag |= IXON;
    }
    if (line.flow == FlowControl::rtscts) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        return Status::failure(std::string("cannot set the port up: ") + std::strerror(errno));
    }
    return {};
}

bool Terminal::set_raw_output() {
    // Built on the saved settings, so it also undoes an earlier set_line or set_echo_off.
    termios raw = saved_;
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &raw) == 0;
}

bool Terminal::set_echo_off() {
    // Only ECHO goes: line editing and signal keys stay as they were when the terminal was taken.
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

int Terminal::output_waiting() const {
    int queued = 0;
    // A caller cannot tell an empty queue from a driver that refuses TIOCOUTQ, as both give 0.
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return queued;
}

void Terminal::flush_output() {
    if (fd_ >= 0) {
        tcflush(fd_, TCOFLUSH);
    }
}

void Terminal::flush_input() {
    if (fd_ >= 0) {
        tcflush(fd_, TCIFLUSH);
    }
}

void Terminal::drain() {
    if (fd_ >= 0) {
        tcdrain(fd_);
    }
}

void Terminal::restore() {
    if (fd_ < 0) {
        return;
    }
    // TCSANOW does not wait for pending output; a caller whose last bytes must leave at the line's
    // speed calls drain first.
    tcsetattr(fd_, TCSANOW, &saved_);
    // The slot is freed after the settings are back, so a signal between the two still restores
    // them.
    unwatch_terminal(slot_);
    fd_ = -1;
    slot_ = -1;
}

void Terminal::make_exclusive(int fd) {
    if (isatty(fd) == 1) {
        ioctl(fd, TIOCEXCL);
    }
}

void Terminal::release_exclusive(int fd) {
    if (fd >= 0 && isatty(fd) == 1) {
        ioctl(fd, TIOCNXCL);
    }
}

bool Terminal::has_uart(int fd) {
    serial_struct info{};
    // False also when the driver does not answer TIOCGSERIAL, so it does not prove that the port
    // is dead.
    return ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

void put_back_terminal_settings(int fd, const termios& settings) noexcept {
    tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace zmf
