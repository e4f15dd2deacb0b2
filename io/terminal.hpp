// A terminal line (a serial port, or the keyboard a password is typed on): the one place
// that reads and changes a terminal's settings and asks its driver about the line. It keeps
// the settings it found, puts them back when it is done with them, and has the signals that
// end a run (ending_signals.hpp) put them back while it holds them.
//
// The descriptor stays its opener's: a port is opened, and closed, with the files, pipes and
// printer ports that share its code paths. The terminal owns what is set on it.
#pragma once

#include <termios.h>

#include <string>

#include "io/serial_line.hpp"
#include "io/status.hpp"

namespace zmf {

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

    // Raw (no echo, no output processing, no line editing, no signals from input bytes,
    // reads that return at once) with the line's settings; a failure says why ("the port
    // cannot run at 31250 baud").
    Status set_line(const LineSettings& line);

    // Every byte written goes out unchanged (no output processing); the rest stays as the
    // user set it with stty. False when the driver refuses.
    [[nodiscard]] bool set_raw_output();

    // Typed characters are not shown (a password). False when the driver refuses.
    [[nodiscard]] bool set_echo_off();

    // The bytes written that the driver has not yet put on the line; 0 when it cannot tell.
    int output_waiting() const;
    // Drops what is written and not yet sent, or what has come in and not yet been read.
    void flush_output();
    void flush_input();
    // Waits until every byte written is on the line.
    void drain();

    // Puts the kept settings back, once.
    void restore();

    // Takes the line for this descriptor alone: no further open but root's. Given back by
    // release_exclusive or by closing the descriptor.
    static void make_exclusive(int fd);
    static void release_exclusive(int fd);

    // Whether a serial port's driver has a UART behind it: the kernel lists ttyS0 to ttyS31
    // whether or not one answers there.
    static bool has_uart(int fd);

  private:
    int fd_ = -1;
    int slot_ = -1;
    termios saved_{};
};

// Puts settings back on fd, from a signal handler: async-signal-safe.
void put_back_terminal_settings(int fd, const termios& settings) noexcept;

}  // namespace zmf
