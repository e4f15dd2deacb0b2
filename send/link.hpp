// Talking with the plotter over its line: writes that give up when the plotter takes nothing
// for a while or a stop is asked for, and device-control queries with their answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rdgl::send {

// Seconds on a steady clock.
double now_seconds();

class Link {
  public:
    enum class Result { done, stalled, failed, stopped };

    // The descriptor is switched to non-blocking use; it stays the caller's.
    explicit Link(int fd);

    // Writes every byte. Stalled when no byte is taken for stall_seconds; stopped as soon as
    // a stop signal comes.
    Result write(std::string_view bytes, double stall_seconds);
    // Writes with a short limit and no regard to a stop: the last words of a stopped plot.
    void write_last(std::string_view bytes);

    // Sends a query and reads the answer up to its CR, within timeout seconds.
    std::optional<std::string> ask(std::string_view query, double timeout);
    // The same for an answer that is a decimal number.
    std::optional<long> ask_number(std::string_view query, double timeout);
    // Waits for one byte (the ACK of an ENQ), passing over others.
    bool wait_for(char byte, double timeout);

    // Sleeps up to seconds, ending early on a stop; false when a stop came.
    static bool pause(double seconds);

  private:
    void drop_pending_input();

    int fd_;
};

}  // namespace rdgl::send
