// Pacing by the line: under XON/XOFF and RTS/CTS the line's own handshake holds the sender
// back, and with no handshake nothing does. Either way the bytes go in chunks of at most 64
// (a hundredth of a second of the line, or a smaller --block), each once the driver holds
// nothing of the last and each taking its time on the line, so that a late DC3 (or CTS), or
// a USB adapter that queues several KB in its driver, is outrun by a chunk at most.
#pragma once

#include <cstddef>
#include <optional>

#include "send/pacer.hpp"

namespace zmf::send {

class LinePacer final : public Pacer {
  public:
    static constexpr std::size_t kLineChunk = 64;

    LinePacer(Link& link, const SendOptions& options, PlotMessages& messages);

    Link::Result allow(const Pending& pending, std::size_t& n) override;
    // The chunk takes its line time once it has left, however long the write waited for the
    // flow control: the next one follows only after it.
    Link::Result wrote(std::size_t n) override;
    Link::Result wait_until_drawn(std::optional<double> model_done_at) override;
    bool checks_errors() const override { return options_.check_errors; }

  private:
    Link& link_;
    const SendOptions& options_;
    PlotMessages& messages_;
    double bytes_per_second_;
    std::size_t chunk_;
    bool warned_ = false;  // that the driver cannot tell what it holds
};

// The bytes a line carries in a second: a character takes its start bit, its data bits, its
// parity bit and its stop bits.
double line_rate(const zmf::io::LineSettings& line);

// Until the serial line's driver has put every byte on the line. Where the port has gone, a
// failure (the link says it has gone). Where the driver cannot tell what it holds, the line
// time kept between chunks is all the pacing there is: that is said once (warned), and the
// wait ends.
Link::Result wait_for_empty_line(Link& link, double timeout, PlotMessages& messages, bool& warned);

// Before a hold: until model_done_at, the moment at which the time model says the plotter has
// drawn what it was sent, where one is given.
Link::Result wait_for_model(Link& link, std::optional<double> model_done_at);

}  // namespace zmf::send
