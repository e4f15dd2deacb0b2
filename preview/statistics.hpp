// The plot statistics as the preview reports them.
#pragma once

#include <string>

#include "rdgl/plotter.hpp"

namespace zmf::preview {

// Lengths in metres, the pen changes, labels and skipped instructions, and the estimated
// plotting time, with the speeds and the pen-change time of the pen table it was taken with.
std::string format_statistics(const rdgl::PlotStatistics& stats, const rdgl::PenTable& pens);

}  // namespace zmf::preview
