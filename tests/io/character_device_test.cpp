// A port opened for a plot is this program's alone: a further open of the terminal is
// refused (TIOCEXCL) as well as a cooperating program's lock, until it is given back.
#include "io/character_device.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf {
namespace {

// Whether the terminal at path is held exclusively: a further open fails with EBUSY, or
// (for root, whom the kernel lets in all the same) the terminal says so itself.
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

TEST(CharacterDevice, ATerminalPortIsHeldExclusivelyUntilGivenBack) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(held_exclusively(pty.port()));
    int fd = open_character_device(pty.port(), DeviceAccess::read_write_or_write_only);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(held_exclusively(pty.port())) << "another program's open would share the line";
    // A second plot of a cooperating program is refused by the lock.
    int second = open_character_device(pty.port(), DeviceAccess::read_write_or_write_only);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(errno, EBUSY);
    release_character_device(fd);
    EXPECT_FALSE(held_exclusively(pty.port()));
    close(fd);
}

}  // namespace
}  // namespace zmf
