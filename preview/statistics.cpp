// The plot statistics as the preview reports them.
#include "preview/statistics.hpp"

#include <cmath>
#include <cstdio>

#include "units/plotter_units.hpp"

namespace zmf::preview {

namespace {

using zmf::units::kPlotterUnitsPerMetre;

// Both values are always passed; a format with one conversion ignores b. Since the arguments are
// doubles, formats must use %f or %g, which is why callers cast counts and print them with %.0f.
std::string line(const char* format, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Whole minutes and seconds, and the seconds to a tenth.
std::string duration(double seconds) {
    char text[32];
    // Negative seconds show as 0.0 here, and so does NaN, which fails the comparison.
    std::snprintf(text, sizeof text, " (%.1f s)", seconds >= 0 ? seconds : 0.0);
    return rdgl::minutes_and_seconds(seconds) + text;
}

}  // namespace

// Lengths are kept in plotter units and divided by kPlotterUnitsPerMetre only when printed, so
// total is summed unrounded and may differ in the last digit from the sum of the printed pen
// lines.
std::string format_statistics(const rdgl::PlotStatistics& s, const rdgl::PenTable& pens) {
    std::string out = "rdgl2svg: plot statistics\n";
    double total = 0;
    for (std::size_t pen = 0; pen < s.pen_down.size(); ++pen) {
        // Pens that drew nothing get no line, so an empty plot goes straight to the totals.
        if (s.pen_down[pen] == 0) {
            continue;
        }
        total += s.pen_down[pen];
        if (pen == 0) {
            out += line("  no pen in hand: %.3f m pen down\n",
                        s.pen_down[pen] / kPlotterUnitsPerMetre);
        } else if (pen == static_cast<std::size_t>(rdgl::kMaxPen)) {
            // Slot kMaxPen has a wording of its own, as its figure is reported for that pen and
            // those above it together.
            out += line("  pens %.0f and above: %.3f m pen down\n", static_cast<double>(pen),
                        s.pen_down[pen] / kPlotterUnitsPerMetre);
        } else {
            out += line("  pen %.0f: %.3f m pen down\n", static_cast<double>(pen),
                        s.pen_down[pen] / kPlotterUnitsPerMetre);
        }
    }
    out += line("  pen down in all: %.3f m\n", total / kPlotterUnitsPerMetre);
    out += line("  pen up travel: %.3f m\n", s.pen_up / kPlotterUnitsPerMetre);
    out += line("  pen changes: %.0f\n", static_cast<double>(s.pen_changes));
    out += line("  labels: %.0f\n", static_cast<double>(s.labels));
    out += line("  skipped instructions: %.0f\n", static_cast<double>(s.skipped));
    out += "  estimated time: " + duration(s.seconds()) + "\n";
    out += "    pen down " + duration(s.pen_down_seconds) + " at the VS speed in force" +
           line(", at most %g cm/s\n", pens.pen(1).max_speed_cm_s);
    // With %g a whole speed prints without decimals: 50 gives "50" and 7.5 gives "7.5".
    out +=
        "    pen up " + duration(s.pen_up_seconds) + line(" at %g cm/s\n", pens.pen_up_speed_cm_s);
    out += "    pen changes " + duration(s.pen_change_seconds) +
           line(" at %g s each\n", pens.pen_change_seconds);
    return out;
}

}  // namespace zmf::preview
