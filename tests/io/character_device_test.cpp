// A port opened for a plot is this program's alone: a cooperating program's open is refused by
// the lock on the device, and the terminal, once its serial port takes it, refuses any further
// open (TIOCEXCL), until it is given back. Other devices are shared as ever.
#include "io/character_device.hpp"

#include <gtest/gtest.h>

#include "io/serial_port.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

TEST(CharacterDevice, ATerminalPortIsHeldExclusivelyUntilGivenBack) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(test::held_exclusively(pty.port()));
    io::Result<io::Descriptor> opened =
        io::open_character_device(pty.port(), io::DeviceAccess::read_write_or_write_only);
    ASSERT_TRUE(opened.ok()) << opened.message();
    // A second plot of a cooperating program is refused by the lock.
    io::Result<io::Descriptor> second =
        io::open_character_device(pty.port(), io::DeviceAccess::read_write_or_write_only);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().fault(), io::Fault::busy);

    io::Result<io::SerialPort> port = io::SerialPort::take(std::move(opened.value()));
    ASSERT_TRUE(port.ok()) << port.message();
    EXPECT_TRUE(test::held_exclusively(pty.port()))
        << "another program's open would share the line";
    port->close();
    EXPECT_FALSE(test::held_exclusively(pty.port()));
    EXPECT_TRUE(
        io::open_character_device(pty.port(), io::DeviceAccess::read_write_or_write_only).ok());
}

TEST(CharacterDevice, ADeviceThatIsNoPortIsSharedAndAMissingOneIsMissing) {
    io::Result<io::Descriptor> first =
        io::open_character_device("/dev/null", io::DeviceAccess::write_only);
    io::Result<io::Descriptor> second =
        io::open_character_device("/dev/null", io::DeviceAccess::write_only);
    EXPECT_TRUE(first.ok() && second.ok());
    io::Result<io::Descriptor> missing =
        io::open_character_device("/dev/no-such-port", io::DeviceAccess::read_write_or_write_only);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().fault(), io::Fault::missing);
}

}  // namespace
}  // namespace zmf::test
