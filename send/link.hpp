// Talking with the plotter over its line: writes that give up when the plotter takes nothing
// for a while or a stop is asked for, and device-control queries with their answers. The link
// talks through a channel (io/byte_channel.hpp) and, on a serial line, asks the port what it
// still holds; it never sees a descriptor.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_channel.hpp"
#include "io/ending_signals.hpp"
#include "io/result.hpp"
#include "io/serial_port.hpp"

namespace zmf::send {

// Seconds on a steady clock.
double now_seconds();
// Seconds as a message gives them: "2", "0.5".
std::string seconds_text(double seconds);

class Link {
  public:
    enum class Result { done, stalled, failed, stopped };

    // The channel is switched to reads and writes that return at once; it stays the
    // caller's, as does the serial port it is, where it is one (line). A stop is asked for by
    // a signal (stop_signal), or by the flag that stop_on names.
    explicit Link(zmf::io::ByteChannel& channel, zmf::io::SerialPort* line = nullptr);
    void stop_on(const std::atomic<int>& flag) { stop_ = &flag; }
    bool stopping() const { return stop_->load(std::memory_order_relaxed) != 0; }
    // Whether the stop asked for is a signal's (stop_signal), not the flag's of stop_on.
    bool stops_on_signals() const { return stop_ == &zmf::io::stop_signal; }

    // Writes every byte. Stalled when no byte is taken for stall_seconds; stopped as soon as
    // a stop signal comes.
    Result write(std::string_view bytes, double stall_seconds);
    // Writes with a short limit and no regard to a stop: the last words of a stopped plot.
    void write_last(std::string_view bytes);

    // What a plotter answered to a query that wants a decimal number.
    struct NumberAnswer {
        enum class Kind { number, none, not_a_number };
        Kind kind = Kind::none;
        long value = 0;
        std::string text;  // the answer as it came, for a message
    };

    // Sends a query and reads the answer up to its CR, within timeout seconds. After a
    // timeout the line is waited on until it is quiet and what came is dropped, so that a
    // late answer is never taken for the answer to the next query.
    std::optional<std::string> ask(std::string_view query, double timeout);
    // The same for an answer that is a decimal number.
    NumberAnswer ask_number(std::string_view query, double timeout);
    enum class Wait { found, timed_out, stopped, closed };
    // Waits for one byte (the ACK of an ENQ, the line end of a typed answer), passing over
    // others; closed where the input ends (a terminal's hang-up or end of input) or fails.
    Wait wait_for(char byte, double timeout);

    // Sleeps up to seconds, ending early on a stop; false when a stop came.
    bool pause(double seconds) const;

    // Whether the port has gone: a read or write failed as a line does that hung up or an
    // adapter that was unplugged (EIO, ENXIO, ENODEV).
    bool gone() const { return gone_; }

    // Whether the link is a serial line, whose driver can be asked and cleared.
    bool is_serial_line() const { return line_ != nullptr; }
    // The bytes the serial line's driver has not yet put on the line; a failure where it
    // cannot tell, or where the link is no serial line. A port that has gone is noted so.
    zmf::io::Result<std::size_t> output_waiting();
    // Drops what the serial line's driver holds and has not yet sent.
    void flush_output();

  private:
    // Notes a failed read or write; one whose fault is gone means the port has gone.
    void note_failure(const zmf::io::Status& failure);
    void drop_pending_input();
    void drop_until_quiet(double quiet_seconds);
    // Waits for the channel to be ready, at most until the time given (in slices, to see a
    // stop).
    void wait_ready(zmf::io::Ready ready, double until);

    zmf::io::ByteChannel& channel_;
    zmf::io::SerialPort* line_;
    const std::atomic<int>* stop_ = &zmf::io::stop_signal;
    bool gone_ = false;
};

}  // namespace zmf::send
