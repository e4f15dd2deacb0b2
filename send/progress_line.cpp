// The progress a person sees.
#include "send/progress_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "send/link.hpp"

namespace zmf::send {

namespace {

// Rounded up to the second, as the station's page rounds it, so that "0 min 00 s" means done.
std::string minutes_and_seconds(double seconds) {
    // Rounds up, so 184.2 seconds becomes 185 and reads "3 min 05 s". Negative, infinite, NaN or
    // huge values give 0, which keeps the cast to long in range.
    long whole = seconds > 0 && seconds < 1e12 ? static_cast<long>(std::ceil(seconds)) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    return text;
}

}  // namespace

// The terminal is looked for only under the automatic style. With neither flag set, show returns
// at once.
ProgressLine::ProgressLine(ProgressStyle style)
    : lines_(style == ProgressStyle::lines),
      terminal_(style == ProgressStyle::automatic && isatty(2) == 1) {}

void ProgressLine::show(const ProgressFigures& figures, bool done, PlotMessages& messages) {
    if (!lines_ && !terminal_) {
        return;
    }
    int percent = done ? 100 : static_cast<int>(figures.share);
    if (!done) {
        percent = std::min(percent, 99);  // 100% once the plotter has it all
    }
    double t = now_seconds();
    // last_percent_ starts at -1, so the first call prints even at 0 %.
    if (lines_ && percent == last_percent_ && !done) {
        return;
    }
    // Calls that come too soon leave last_shown_ alone, or frequent calls would keep putting the
    // next redraw off.
    if (terminal_ && t - last_shown_ < 0.2 && !done) {
        return;
    }
    last_percent_ = percent;
    last_shown_ = t;
    char line[160];
    std::string pen = figures.pen > 0 ? "  pen " + std::to_string(figures.pen) : std::string();
    std::snprintf(line, sizeof line, "rdglsend: %3d%%  %" PRIu64 "/%" PRIu64 " bytes%s  %s left",
                  percent, figures.sent, figures.total, pen.c_str(),
                  minutes_and_seconds(done ? 0 : figures.seconds_left).c_str());
    // The carriage return goes back over the old line, and the erase sequence after the text
    // clears what a longer one left behind.
    std::string text = terminal_ ? "\r" : "";
    text += line;
    text += terminal_ ? "\x1b[K" : "\n";
    if (terminal_ && done) {
        text += "\n";
    }
    messages.progress(percent, text);
}

}  // namespace zmf::send
