// A pseudo-terminal standing in for a plotter's serial port in tests.
#include "tests/helpers/pseudo_terminal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zmf::test {

PseudoTerminal::PseudoTerminal(Start start) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return;
    }
    // The programs a test starts must not hold the far side open: a hang-up would not reach
    // them.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    port_ = ptsname(master_);
    keeper_ = open(port_.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    if (keeper_ < 0 || tcgetattr(keeper_, &settings) != 0) {
        return;
    }
    settings.c_oflag |= OPOST | ONLCR;
    if (start == Start::as_a_port_is_found) {
        settings.c_lflag |= ECHO | ICANON;
    }
    tcsetattr(keeper_, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() {
    if (keeper_ >= 0) {
        close(keeper_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

void PseudoTerminal::hang_up() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

bool PseudoTerminal::output_processing() const {
    return (settings().c_oflag & OPOST) != 0;
}

termios PseudoTerminal::settings() const {
    termios t{};
    tcgetattr(keeper_, &t);
    return t;
}

bool held_exclusively(const std::string& path) {
    int other = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
        return errno == EBUSY;
    }
    int exclusive = 0;
    bool asked = ioctl(other, TIOCGEXCL, &exclusive) == 0;
    close(other);
    return asked && exclusive != 0;
}

}  // namespace zmf::test
