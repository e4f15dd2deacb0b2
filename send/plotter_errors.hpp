// The plotter's last error, asked (ESC . E) at the end of a plot under query pacing, or under
// any handshake with --check-errors: an error means the plot lost or mangled bytes.
#pragma once

#include <optional>

#include "send/link.hpp"
#include "send/options.hpp"
#include "send/plot_messages.hpp"

namespace rdgl::send {

// False where the plotter reports an error (error then holds it), or where, with
// --check-errors, it gives no answer that says it has none; each is said. A plotter that does
// not answer without --check-errors is a warning only.
bool plotter_reports_no_error(Link& link, const SendOptions& options, PlotMessages& messages,
                              std::optional<long>& error);

}  // namespace rdgl::send
