// Pacing by the line.
#include "send/line_pacer.hpp"

#include <algorithm>

namespace zmf::send {

double line_rate(const zmf::io::LineSettings& line) {
    // The 1 is the start bit. Eight data bits, no parity and one stop bit make 10 bits, so 9600
    // baud carries 960 bytes a second.
    int bits = 1 + line.data_bits + (line.parity == zmf::io::Parity::none ? 0 : 1) + line.stop_bits;
    return static_cast<double>(line.baud) / bits;
}

// At 9600 baud the division gives 96, so the 64 of kLineChunk holds; at 2400 it gives 24, unless
// the block is smaller still. The lower bound of 1 keeps a rate under 100 baud from giving a chunk
// of 0.
LinePacer::LinePacer(Link& link, const SendOptions& options, PlotMessages& messages)
    : link_(link),
      options_(options),
      messages_(messages),
      bytes_per_second_(line_rate(options.line)),
      // A hundredth of a second of the line, 64 bytes or a block, whichever is least.
      chunk_(std::min<std::size_t>(
          {kLineChunk, static_cast<std::size_t>(options.block),
           static_cast<std::size_t>(std::max<long>(1, options.line.baud / 100))})) {}

Link::Result LinePacer::allow(const Pending& pending, std::size_t& n) {
    // The driver is waited for only when there is something to send.
    n = pending.cut(chunk_, true);
    return n > 0 ? wait_for_empty_line(link_, options_.timeout, messages_, warned_)
                 : Link::Result::done;
}

Link::Result LinePacer::wrote(std::size_t n) {
    // 64 bytes at 960 bytes a second take about 0.067 s. This pause holds even where the driver
    // cannot tell what it holds, and is then the only pacing left.
    double line_time = static_cast<double>(n) / bytes_per_second_;
    return link_.pause(line_time) ? Link::Result::done : Link::Result::stopped;
}

Link::Result LinePacer::wait_until_drawn(std::optional<double> model_done_at) {
    // The bytes still in the driver have to leave first; only then is the rest of the model's time
    // waited out.
    Link::Result r = wait_for_empty_line(link_, options_.timeout, messages_, warned_);
    return r == Link::Result::done ? wait_for_model(link_, model_done_at) : r;
}

Link::Result wait_for_empty_line(Link& link, double timeout, PlotMessages& messages, bool& warned) {
    // The deadline is set once for the whole wait, and bytes leaving the driver meanwhile do not
    // move it.
    double until = now_seconds() + timeout;
    while (true) {
        zmf::io::Result<std::size_t> waiting = link.output_waiting();
        // Tested before the case below, which would take a port that has gone for a driver that
        // cannot count, and report success.
        if (!waiting.ok() && link.gone()) {
            return Link::Result::failed;
        }
        if (!waiting.ok()) {
            if (!warned) {
                warned = true;
                messages.say(zmf::io::Severity::warning,
                             "rdglsend: warning: " + waiting.message() +
                                 "; the plot is paced by the line's speed alone\n");
            }
            return Link::Result::done;
        }
        if (waiting.value() == 0) {
            return Link::Result::done;
        }
        // Comes after the test for an empty line, so a line found empty is done even when the time
        // has run out.
        if (now_seconds() > until) {
            return Link::Result::stalled;
        }
        // Looks again every 2 ms; a pause that is cut short means a stop was asked for.
        if (!link.pause(0.002)) {
            return Link::Result::stopped;
        }
    }
}

Link::Result wait_for_model(Link& link, std::optional<double> model_done_at) {
    if (!model_done_at) {
        return Link::Result::done;
    }
    // Zero or less when the moment has already passed, and then there is no pause.
    double model_left = *model_done_at - now_seconds();
    if (model_left > 0 && !link.pause(model_left)) {
        return Link::Result::stopped;
    }
    return Link::Result::done;
}

}  // namespace zmf::send
