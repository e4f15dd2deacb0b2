// Where a plot's handshake is chosen, once: what the device can take, the line's flow control
// under it, whether the plotter is asked for its free space before the plot (automatic
// becomes query where it answers), and the pacer that paces the plot under it.
#pragma once

#include <memory>

#include "io/result.hpp"
#include "io/serial_line.hpp"
#include "send/options.hpp"
#include "send/pacer.hpp"
#include "send/port.hpp"

namespace zmf::send {

// The handshake asked for, on the device: a printer port, a pipe or a file is paced by the
// kernel, takes only automatic or none, and asks nothing of the plotter (its handshake is
// then none); a failure says why ("--handshake query needs a serial port; ...").
zmf::io::Result<Handshake> handshake_on(DeviceKind device, const SendOptions& options);

// The line's flow control under a handshake: XON/XOFF for xonxoff, the CTS wire for rtscts,
// none otherwise (for automatic too, which becomes query or nothing).
zmf::io::FlowControl flow_control_of(Handshake handshake);

// Whether the plotter is asked ESC . B before the plot: under query, and under automatic,
// which becomes query where the plotter answers.
bool asks_free_space_first(DeviceKind device, Handshake handshake);

// The pacer for the handshake in use on the device.
std::unique_ptr<Pacer> make_pacer(const PacerSetup& setup);

}  // namespace zmf::send
