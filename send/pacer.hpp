// How a plot's bytes are paced, one class for each way a device holds the sender back: the
// plotter's answers to ESC . B (query_pacer.hpp), its ACK to each ENQ (enq_ack_pacer.hpp),
// the line's own handshake or none (line_pacer.hpp), and the kernel's pace on a printer port,
// a pipe or a file (kernel_pacer.hpp). The sending asks its pacer how much may go now, tells
// it what went, and has it wait until the plotter has drawn what it was sent; the handshake,
// and with it the pacer, is chosen in one place (handshake.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "send/link.hpp"
#include "send/options.hpp"
#include "send/pending.hpp"
#include "send/plot_messages.hpp"
#include "send/port.hpp"

namespace zmf::send {

class Pacer {
  public:
    virtual ~Pacer() = default;

    // How many of the pending bytes may be written now (n), waiting for the plotter where the
    // handshake says so. n is 0, and the result done, where the rest begins with a pair of
    // the stream that goes on beyond these bytes.
    virtual Link::Result allow(const Pending& pending, std::size_t& n) = 0;
    // The n bytes that allow gave have been written.
    virtual Link::Result wrote(std::size_t n) = 0;
    // Until the plotter has drawn all it was sent. model_done_at: where the plot holds (a pen
    // change, a pause), the moment (on now_seconds' clock) by which the time model says it
    // has drawn it, which a pacer that cannot ask the plotter waits for too; none at the end.
    virtual Link::Result wait_until_drawn(std::optional<double> model_done_at) = 0;

    // The bytes the plotter still holds, where its answers tell; none where how far it has
    // drawn is the time model's estimate.
    virtual std::optional<long> held() const { return std::nullopt; }
    // The plot goes on after a hold: the time in which the plotter took nothing begins anew.
    virtual void went_on() {}
    // Whether the plotter is asked for its last error at the end.
    virtual bool checks_errors() const { return false; }
    // Whether the failure last returned has been said already (an answer that is no number).
    virtual bool failure_said() const { return false; }
};

// What a pacer is made of.
struct PacerSetup {
    Link& link;
    const SendOptions& options;
    Handshake handshake;  // the one in use (never automatic)
    DeviceKind device;
    uint64_t stream_size = 0;
    long buffer_size = 0;  // the plotter's buffer, under query pacing
    long first_free = -1;  // the plotter's first answer to ESC . B, under query pacing
    PlotMessages& messages;
    // Called after each answer that tells how far the plotter has drawn.
    std::function<void()> answered = [] {};
};

}  // namespace zmf::send
