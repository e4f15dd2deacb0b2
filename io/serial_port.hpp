// A serial port: the one owner of its descriptor. It opens the line for this program alone,
// keeps the settings it found, applies the line's, answers how much is still queued (or that
// it cannot tell, as a failure, never as 0), and puts everything back when it goes: on every
// way out of a run, and, through ending_signals.hpp, when a signal ends the run.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "io/byte_channel.hpp"
#include "io/descriptor.hpp"
#include "io/result.hpp"
#include "io/serial_line.hpp"
#include "io/status.hpp"

namespace zmf::io {

class SerialPort final : public ByteChannel {
  public:
    // Opens the terminal at path for reading and writing (open_character_device: without
    // waiting for a carrier, held against other programs by a lock) and takes it. A failure's
    // fault is busy where another program holds the port, missing where it is not there.
    static Result<SerialPort> open(const std::string& path);
    // Takes an open terminal: no further open of it but root's (TIOCEXCL), and its settings
    // kept to be put back. A failure where it is no terminal or its settings cannot be read.
    static Result<SerialPort> take(Descriptor descriptor);

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    ~SerialPort() override { close(); }

    // Raw (no echo, no output processing, no line editing, no signals from input bytes, reads
    // that return at once) with the line's settings; a failure says why ("the port cannot run
    // at 31250 baud").
    Status apply(const LineSettings& line);
    // Every byte written goes out unchanged (no output processing); the rest stays as the user
    // set it with stty.
    Status keep_output_unchanged();

    // The bytes written that the driver has not yet put on the line; a failure where the
    // driver cannot tell (its fault gone where the port has gone).
    Result<std::size_t> output_waiting() const;
    // Drops what is written and not yet sent, or what has come in and not yet been read.
    void flush_output();
    void flush_input();
    // Waits until every byte written is on the line.
    void drain();

    // Puts the kept settings back, once. Where the line was set raw (apply), what the plotter
    // still sends (a late answer to a query) is read and dropped first: with the old settings
    // (echo on) the port would send it back to the plotter.
    void restore();
    // Puts the settings back, gives the line back for others to open, and closes it.
    void close();
    bool is_open() const { return descriptor_.is_open(); }

    // Writes all of bytes, as Descriptor::write_all.
    Status write_all(std::string_view bytes) { return descriptor_.write_all(bytes); }

    void return_at_once() override { descriptor_.return_at_once(); }
    Result<std::size_t> write_some(std::string_view bytes) override {
        return descriptor_.write_some(bytes);
    }
    // A line set to return at once reads nothing, not an end, while no byte has come.
    Result<ReadSome> read_some(char* into, std::size_t size) override;
    void wait(Ready ready, int milliseconds) override { descriptor_.wait(ready, milliseconds); }

    // Whether the port at path has a UART behind it (the kernel lists ttyS0 to ttyS31 whether
    // or not one answers there), asked without taking the port from whoever holds it.
    static bool has_uart(const std::string& path);

  private:
    SerialPort() = default;
    void drop_late_input();

    Descriptor descriptor_;
    termios saved_{};
    int slot_ = -1;      // where the ending signals keep the settings to put back
    bool kept_ = false;  // saved_ is still to be put back
    bool raw_ = false;   // apply has set the line raw
};

}  // namespace zmf::io
