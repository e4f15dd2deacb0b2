// The terminal a person types on.
#include "io/terminal.hpp"

#include <unistd.h>

#include "io/ending_signals.hpp"

namespace zmf::io {

// Holds a terminal's settings from take until restore, with echo switched off in between if asked.
// An fd_ of -1 means that nothing is held, and moving sets it in the source, so one object alone
// puts the settings back.
Terminal::Terminal(Terminal&& other) noexcept
    : fd_(other.fd_), slot_(other.slot_), saved_(other.saved_) {
    other.fd_ = -1;
    other.slot_ = -1;
}

Terminal& Terminal::operator=(Terminal&& other) noexcept {
    if (this != &other) {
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
    // Whatever was held before is put back first, because tcgetattr overwrites saved_.
    restore();
    if (isatty(fd) != 1 || tcgetattr(fd, &saved_) != 0) {
        return false;
    }
    fd_ = fd;
    slot_ = watch_terminal(fd, saved_);
    return true;
}

bool Terminal::set_echo_off() {
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

void Terminal::restore() {
    if (fd_ < 0) {
        return;
    }
    tcsetattr(fd_, TCSANOW, &saved_);
    // Unregistered last, so that a signal before this point still restores the echo.
    unwatch_terminal(slot_);
    fd_ = -1;
    slot_ = -1;
}

void put_back_terminal_settings(int fd, const termios& settings) noexcept {
    tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace zmf::io
