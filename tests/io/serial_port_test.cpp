// A serial port on a real pseudo-terminal: the line's settings applied raw and put back (by
// close, by its end, and by a signal that ends the run), the line held for this program
// alone, what the driver still holds told as a count or as a failure (never as 0), and the
// reads and writes that return at once.
#include "io/serial_port.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "io/ending_signals.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

termios line_settings_of(const std::string& port) {
    termios t{};
    int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    return t;
}

io::SerialPort opened(const test::PseudoTerminal& pty) {
    io::Result<io::SerialPort> port = io::SerialPort::open(pty.port());
    EXPECT_TRUE(port.ok()) << port.message();
    return std::move(port.value());
}

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty_.ok()); }

    // As a port is found before a program sets it up: line editing, echo, output processing.
    test::PseudoTerminal pty_{test::PseudoTerminal::Start::as_a_port_is_found};
};

TEST_F(SerialPortTest, LineSettingsAreAppliedRawAndPutBackByClose) {
    io::SerialPort port = opened(pty_);
    ASSERT_TRUE(port.apply({19200, 7, io::Parity::even, 2, io::FlowControl::xonxoff}).ok());
    termios t = line_settings_of(pty_.port());
    // A pseudo-terminal keeps 8 bits without parity whatever it is told; the rest holds.
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);

    port.close();
    EXPECT_FALSE(port.is_open());
    t = line_settings_of(pty_.port());
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    EXPECT_NE(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, WireFlowControlAndOneStopBit) {
    io::SerialPort port = opened(pty_);
    ASSERT_TRUE(port.apply({9600, 8, io::Parity::none, 1, io::FlowControl::rtscts}).ok());
    termios t = line_settings_of(pty_.port());
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & IXON, 0u);
}

TEST_F(SerialPortTest, SpeedTheLineCannotRunAtIsRefusedAndChangesNothing) {
    io::SerialPort port = opened(pty_);
    io::Status refused = port.apply({31250, 8, io::Parity::none, 1, io::FlowControl::none});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "the port cannot run at 31250 baud");
    EXPECT_NE(line_settings_of(pty_.port()).c_lflag & ICANON, 0u);
}

TEST_F(SerialPortTest, OutputUnchangedSwitchesOffOnlyOutputProcessing) {
    {
        io::SerialPort port = opened(pty_);
        ASSERT_TRUE(port.keep_output_unchanged().ok());
        termios t = line_settings_of(pty_.port());
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_NE(t.c_lflag & ICANON, 0u);
        EXPECT_NE(t.c_lflag & ECHO, 0u);
    }
    // Its end put the settings back.
    EXPECT_NE(line_settings_of(pty_.port()).c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, WhatIsNoTerminalIsNotTaken) {
    io::Result<io::SerialPort> null_device = io::SerialPort::open("/dev/null");
    EXPECT_FALSE(null_device.ok());
    EXPECT_EQ(null_device.message(), "it is no terminal");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_FALSE(io::SerialPort::take(io::Descriptor(ends[1])).ok());
    close(ends[0]);
    io::Result<io::SerialPort> missing = io::SerialPort::open("/dev/no-such-port");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().fault(), io::Fault::missing);
}

// The line is this program's alone: a further open of the terminal is refused (TIOCEXCL) as
// well as a cooperating program's open (the lock), until the port is closed.
TEST_F(SerialPortTest, IsHeldForThisProgramAloneUntilClosed) {
    EXPECT_FALSE(test::held_exclusively(pty_.port()));
    io::SerialPort port = opened(pty_);
    EXPECT_TRUE(test::held_exclusively(pty_.port()))
        << "another program's open would share the line";
    io::Result<io::SerialPort> second = io::SerialPort::open(pty_.port());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().fault(), io::Fault::busy);
    port.close();
    EXPECT_FALSE(test::held_exclusively(pty_.port()));
    EXPECT_TRUE(io::SerialPort::open(pty_.port()).ok());
}

// What the driver holds is a count while it can tell, and a failure once it cannot: a line
// that hung up is gone, a closed port is no answer. Never a 0 that would read as empty.
TEST_F(SerialPortTest, OutputWaitingIsACountOrAFailure) {
    io::SerialPort port = opened(pty_);
    ASSERT_TRUE(port.apply({}).ok());
    io::Result<std::size_t> waiting = port.output_waiting();
    ASSERT_TRUE(waiting.ok()) << waiting.message();

    pty_.hang_up();
    io::Result<std::size_t> after_hang_up = port.output_waiting();
    ASSERT_FALSE(after_hang_up.ok());
    EXPECT_EQ(after_hang_up.status().fault(), io::Fault::gone);
    EXPECT_NE(after_hang_up.message().find("cannot tell"), std::string::npos)
        << after_hang_up.message();

    port.close();
    EXPECT_FALSE(port.output_waiting().ok());
}

TEST_F(SerialPortTest, ReadsAndWritesReturnAtOnce) {
    io::SerialPort port = opened(pty_);
    ASSERT_TRUE(port.apply({}).ok());
    port.return_at_once();
    char got[16];
    io::Result<io::ReadSome> nothing = port.read_some(got, sizeof got);
    ASSERT_TRUE(nothing.ok()) << nothing.message();
    EXPECT_EQ(nothing->bytes, 0u);
    EXPECT_FALSE(nothing->at_end);  // a raw line reads nothing, not an end

    io::Result<std::size_t> wrote = port.write_some("PU;\n");
    ASSERT_TRUE(wrote.ok()) << wrote.message();
    EXPECT_EQ(wrote.value(), 4u);
    ssize_t n = read(pty_.plotter_side(), got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "PU;\n");  // no CR

    ASSERT_EQ(write(pty_.plotter_side(), "12\r", 3), 3);
    port.wait(io::Ready::to_read, 1000);
    io::Result<io::ReadSome> answer = port.read_some(got, sizeof got);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(std::string(got, answer->bytes), "12\r");

    pty_.hang_up();
    io::Result<std::size_t> after = port.write_some("PU;");
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.status().fault(), io::Fault::gone);
}

// What the plotter sent and nobody read (a late answer) is dropped when the settings go
// back, so that the next program on the line does not take it for its own answer, and the
// echo of the old settings cannot send it back to the plotter.
TEST_F(SerialPortTest, InputLeftUnreadIsDroppedWhenTheSettingsGoBack) {
    io::SerialPort port = opened(pty_);
    ASSERT_TRUE(port.apply({}).ok());
    ASSERT_EQ(write(pty_.plotter_side(), "1024\r", 5), 5);
    usleep(20000);
    port.close();
    int fd = open(pty_.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios raw = line_settings_of(pty_.port());
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    char got[16];
    EXPECT_LE(read(fd, got, sizeof got), 0);
    close(fd);
}

TEST_F(SerialPortTest, MovedPortPutsBackOnce) {
    std::optional<io::SerialPort> first(opened(pty_));
    ASSERT_TRUE(first->apply({}).ok());
    io::SerialPort moved = std::move(*first);
    first.reset();  // the end of the one moved from puts nothing back and keeps the line held
    EXPECT_EQ(line_settings_of(pty_.port()).c_lflag & ICANON, 0u);
    EXPECT_TRUE(test::held_exclusively(pty_.port()));
    moved.close();
    EXPECT_NE(line_settings_of(pty_.port()).c_lflag & ICANON, 0u);
}

// A run killed while it holds the port leaves the port as it found it.
TEST_F(SerialPortTest, SignalThatEndsTheRunPutsTheSettingsBack) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        io::Result<io::SerialPort> port = io::SerialPort::open(pty_.port());
        if (!port.ok() || !port->apply({}).ok()) {
            _exit(3);
        }
        io::watch_ending_signals(io::Interrupts::end_the_run);
        raise(SIGTERM);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    termios t = line_settings_of(pty_.port());
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_oflag & OPOST, 0u);
}

TEST(SerialPort, APortWithoutAUartIsNoneAndIsNotTaken) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(io::SerialPort::has_uart(pty.port()));  // a pseudo-terminal has none
    EXPECT_FALSE(io::SerialPort::has_uart("/dev/no-such-port"));
    EXPECT_FALSE(test::held_exclusively(pty.port()));
}

}  // namespace
}  // namespace zmf::test
