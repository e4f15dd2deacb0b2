// What puts a plotter into the state the stream left it in at a point, from which a resumed
// plot (or one that leaves a pen's lines out) goes on. The state itself is the model's
// (send/stream.hpp, resume_point).
#pragma once

#include <cstdint>
#include <string>

#include "rdgl/plotter.hpp"

namespace zmf::send {

// Instructions that draw nothing and put a freshly switched-on plotter into state: IN, PA,
// then what the stream had set of the speed, the pen, the line type and the label
// direction, slant and size (the rest stays as IN leaves it), a pen-up move to the current
// point, and relative plotting again where the stream had set it.
std::string resume_preamble(const rdgl::PlotterState& state);

}  // namespace zmf::send
