// The terminal a person types on, on a real pseudo-terminal: echo switched off and put back,
// by restore and by a signal that ends the run.
#include "io/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "io/ending_signals.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

termios settings_of(const std::string& port) {
    termios t{};
    int fd = open(port.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    return t;
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        fd_ = open(pty_.port().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd_, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        t.c_lflag |= ICANON | ECHO;
        t.c_oflag |= OPOST;
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
    }
    void TearDown() override { close(fd_); }

    test::PseudoTerminal pty_;
    int fd_ = -1;
};

TEST_F(TerminalTest, EchoOffChangesOnlyItsOwnFlagAndIsPutBack) {
    io::Terminal terminal;
    ASSERT_TRUE(terminal.take(fd_));
    ASSERT_TRUE(terminal.set_echo_off());
    termios t = settings_of(pty_.port());
    EXPECT_EQ(t.c_lflag & ECHO, 0u);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_oflag & OPOST, 0u);
    terminal.restore();
    EXPECT_FALSE(terminal.holds());
    EXPECT_NE(settings_of(pty_.port()).c_lflag & ECHO, 0u);
}

TEST_F(TerminalTest, WhatIsNoTerminalIsNotTaken) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    io::Terminal terminal;
    EXPECT_FALSE(terminal.take(pipe_ends[1]));
    EXPECT_FALSE(terminal.holds());
    EXPECT_FALSE(terminal.set_echo_off());
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST_F(TerminalTest, MovedTerminalPutsBackOnce) {
    io::Terminal moved;
    {
        io::Terminal first;
        ASSERT_TRUE(first.take(fd_));
        ASSERT_TRUE(first.set_echo_off());
        moved = std::move(first);
    }
    // The first's end did not put the settings back: the moved one holds them.
    EXPECT_EQ(settings_of(pty_.port()).c_lflag & ECHO, 0u);
    moved.restore();
    EXPECT_NE(settings_of(pty_.port()).c_lflag & ECHO, 0u);
}

// A run killed while a password is typed leaves the terminal echoing again.
TEST_F(TerminalTest, SignalThatEndsTheRunPutsTheSettingsBack) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        io::Terminal terminal;
        if (!terminal.take(fd_) || !terminal.set_echo_off()) {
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
    EXPECT_NE(settings_of(pty_.port()).c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace zmf::test
