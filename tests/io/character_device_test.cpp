// A port opened for a plot is this program's alone: a cooperating program's open is refused by
// the lock on the device, and the terminal, once its serial port takes it, refuses any further
// open (TIOCEXCL), until it is given back. Other devices are shared as ever.
#include "io/character_device.hpp"

#include <gtest/gtest.h>

#include "io/serial_port.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf {
namespace {

TEST(CharacterDevice, ATerminalPortIsHeldExclusivelyUntilGivenBack) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(test::held_exclusively(pty.port()));
    Result<Descriptor> opened =
        open_character_device(pty.port(), DeviceAccess::read_write_or_write_only);
    ASSERT_TRUE(opened.ok()) << opened.message();
    // A second plot of a cooperating program is refused by the lock.
    Result<Descriptor> second =
        open_character_device(pty.port(), DeviceAccess::read_write_or_write_only);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().fault(), Fault::busy);

    Result<SerialPort> port = SerialPort::take(std::move(opened.value()));
    ASSERT_TRUE(port.ok()) << port.message();
    EXPECT_TRUE(test::held_exclusively(pty.port()))
        << "another program's open would share the line";
    port->close();
    EXPECT_FALSE(test::held_exclusively(pty.port()));
    EXPECT_TRUE(open_character_device(pty.port(), DeviceAccess::read_write_or_write_only).ok());
}

TEST(CharacterDevice, ADeviceThatIsNoPortIsSharedAndAMissingOneIsMissing) {
    Result<Descriptor> first = open_character_device("/dev/null", DeviceAccess::write_only);
    Result<Descriptor> second = open_character_device("/dev/null", DeviceAccess::write_only);
    EXPECT_TRUE(first.ok() && second.ok());
    Result<Descriptor> missing =
        open_character_device("/dev/no-such-port", DeviceAccess::read_write_or_write_only);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().fault(), Fault::missing);
}

}  // namespace
}  // namespace zmf
