// The plotter's last error, asked (ESC . E) at the end of a plot under query pacing, or under
// any handshake with --check-errors: an error means the plot lost or mangled bytes.
#pragma once

#include "io/status.hpp"
#include "send/link.hpp"
#include "send/options.hpp"
#include "send/plot_messages.hpp"

namespace zmf::send {

// The plotter's answer to ESC . E judged: a failure, which says why, where the plotter reports
// an error (the answer holds it), or where, with --check-errors, it gives no answer that says
// it has none. A plotter that does not answer without --check-errors is a warning only, said
// to messages.
zmf::io::Status judge_last_error(const Link::NumberAnswer& answer, const SendOptions& options,
                                 PlotMessages& messages);

}  // namespace zmf::send
