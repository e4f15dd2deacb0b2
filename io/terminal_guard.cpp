// A terminal's settings kept to be put back.
#include "io/terminal_guard.hpp"

#include <unistd.h>

#include "io/ending_signals.hpp"

namespace zmf {

// The source gives up the descriptor and the slot, so its destructor neither sets the terminal
// again nor ends the watch this guard now owns.
TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept
    : fd_(other.fd_), slot_(other.slot_), saved_(other.saved_) {
    other.fd_ = -1;
    other.slot_ = -1;
}

TerminalGuard& TerminalGuard::operator=(TerminalGuard&& other) noexcept {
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

bool TerminalGuard::save(int fd) {
    // Settings already held go back first, so saving the same terminal again reads those and not a
    // changed state.
    restore();
    if (isatty(fd) != 1 || tcgetattr(fd, &saved_) != 0) {
        return false;
    }
    fd_ = fd;
    slot_ = watch_terminal(fd, saved_);
    return true;
}

void TerminalGuard::restore() {
    if (fd_ < 0) {
        return;
    }
    // Put back before the watch ends, so a signal arriving in between still finds the terminal
    // watched.
    tcsetattr(fd_, TCSANOW, &saved_);
    unwatch_terminal(slot_);
    fd_ = -1;
    slot_ = -1;
}

}  // namespace zmf
