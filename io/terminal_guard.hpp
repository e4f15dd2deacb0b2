// The settings of a terminal kept to be put back: when the guard is done with them, and by
// the signals that end a run (ending_signals.hpp) while it holds them.
#pragma once

#include <termios.h>

namespace zmf {

class TerminalGuard {
  public:
    TerminalGuard() = default;
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;
    TerminalGuard(TerminalGuard&& other) noexcept;
    TerminalGuard& operator=(TerminalGuard&& other) noexcept;
    ~TerminalGuard() { restore(); }

    // Keeps the settings of fd when it is a terminal. False when it is none or its settings
    // cannot be read (errno says why).
    bool save(int fd);
    bool holds() const { return fd_ >= 0; }
    const termios& saved() const { return saved_; }

    // Puts the kept settings back, once.
    void restore();

  private:
    int fd_ = -1;
    int slot_ = -1;
    termios saved_{};
};

}  // namespace zmf
