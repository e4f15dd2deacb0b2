// The terminal a person types on (a password, say): the settings it had kept to be put back,
// echo switched off, and the signals that end a run (ending_signals.hpp) putting them back
// while it holds them. A serial line is a SerialPort (serial_port.hpp).
//
// The descriptor stays its opener's (the standard input): the terminal owns only what is set
// on it.
#pragma once

#include <termios.h>

namespace zmf::io {

class Terminal {
  public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    Terminal(Terminal&& other) noexcept;
    Terminal& operator=(Terminal&& other) noexcept;
    ~Terminal() { restore(); }

    // Keeps the settings of fd when it is a terminal. False when it is none or its settings
    // cannot be read (errno says why).
    [[nodiscard]] bool take(int fd);
    bool holds() const { return fd_ >= 0; }

    // Typed characters are not shown (a password). False when the driver refuses.
    [[nodiscard]] bool set_echo_off();

    // Puts the kept settings back, once.
    void restore();

  private:
    int fd_ = -1;
    int slot_ = -1;
    termios saved_{};
};

// Puts settings back on fd, from a signal handler: async-signal-safe.
void put_back_terminal_settings(int fd, const termios& settings) noexcept;

}  // namespace zmf::io
