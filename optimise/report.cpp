// What --report prints.
#include "optimise/report.hpp"

#include <cmath>
#include <cstdio>

#include "units/plotter_units.hpp"

namespace rdgl::optimise {

namespace {

using zmf::units::kPlotterUnitsPerMetre;

// Listed one by one up to this many; the rest are counted.
constexpr std::size_t kBarriersListed = 10;

// Every argument reaches snprintf as a double, so a pattern may hold only floating-point
// conversions, at most three; counts are cast and printed with %.0f. Arguments the pattern does
// not use are ignored, and text past 199 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// "(40 % less)", or nothing where nothing was saved.
std::string saved(double before, double after, const char* word) {
    // Written as negations so that a NaN on either side also gives nothing; a before of zero never
    // reaches the division below.
    if (!(before > 0) || !(after < before)) {
        return "";
    }
    // From 200 to 150 the share is 25, printed " (25 % fewer)"; from 1000 to 985 it is 1.5, below
    // 10, so it keeps a decimal: " (1.5 % fewer)".
    double share = 100 * (before - after) / before;
    return format(share >= 10 ? " (%.0f %% " : " (%.1f %% ", share) + word + ")";
}

}  // namespace

std::string describe(const BarrierNote& note) {
    switch (note.kind) {
        case BarrierKind::initialise:
            return "IN (the plotter's initialisation)";
        case BarrierKind::unknown:
            return note.mnemonic + " (an instruction the optimiser does not follow)";
        case BarrierKind::not_read:
            return "text that is no instruction (an escape sequence, or a damaged one)";
        case BarrierKind::label_control:
            return "LB with control characters";
        case BarrierKind::first_speed:
            return "VS (the first speed, after lines drawn at the plotter's own)";
        case BarrierKind::first_size:
            return "SI (the first character size, after labels in the plotter's own)";
        case BarrierKind::incomplete_label:
            return "LB without its end";
    }
    // Reached only by a kind that matches none of the cases.
    return "";
}

std::string format_report(const OptimiseResult& r) {
    const PlotStatistics& a = r.before.statistics;
    const PlotStatistics& b = r.after.statistics;
    std::string out = "rdglopt: before -> after\n";
    out += format("  pen changes: %.0f -> %.0f", static_cast<double>(a.pen_changes),
                  static_cast<double>(b.pen_changes)) +
           saved(static_cast<double>(a.pen_changes), static_cast<double>(b.pen_changes), "fewer") +
           "\n";
    // The share is taken from the unrounded plotter units; metres are only for display, so two
    // lengths that print alike can still show a saving.
    out += format("  pen-up travel: %.3f m -> %.3f m", a.pen_up / kPlotterUnitsPerMetre,
                  b.pen_up / kPlotterUnitsPerMetre) +
           saved(a.pen_up, b.pen_up, "less") + "\n";
    double time_a = a.pen_down_seconds + a.pen_up_seconds;
    double time_b = b.pen_down_seconds + b.pen_up_seconds;
    out += "  estimated time: " + minutes_and_seconds(time_a) + " -> " +
           minutes_and_seconds(time_b) + saved(time_a, time_b, "less") + "\n";
    // The index is the pen number, and the input decides which pens are listed: one that drew
    // nothing there gets no line.
    for (std::size_t pen = 0; pen < a.pen_down.size(); ++pen) {
        if (a.pen_down[pen] == 0) {
            continue;
        }
        // The two lists may differ in length; a pen beyond the end of the second counts as 0.
        double after = pen < b.pen_down.size() ? b.pen_down[pen] : 0;
        std::string name =
            pen == 0 ? std::string("no pen in hand")
                     : format(pen == static_cast<std::size_t>(kMaxPen) ? "pens %.0f and above"
                                                                       : "pen %.0f",
                              static_cast<double>(pen));
        out += "  " + name +
               format(": %.3f m -> %.3f m pen down\n", a.pen_down[pen] / kPlotterUnitsPerMetre,
                      after / kPlotterUnitsPerMetre);
    }
    out += format("  elements: %.0f\n", static_cast<double>(r.elements));
    if (r.barriers.empty()) {
        out += "  barriers: none\n";
    } else {
        out += format("  barriers: %.0f (nothing is moved across them)\n",
                      static_cast<double>(r.barriers.size()));
        for (std::size_t i = 0; i < r.barriers.size() && i < kBarriersListed; ++i) {
            // The description is appended rather than passed through format, so a percent sign in
            // a mnemonic is not read as a conversion.
            out += format("    byte %.0f: ", static_cast<double>(r.barriers[i].offset)) +
                   describe(r.barriers[i]) + "\n";
        }
        // With 13 barriers, ten are listed and this adds "and 3 more"; with exactly ten it adds
        // nothing.
        if (r.barriers.size() > kBarriersListed) {
            out += format("    and %.0f more\n",
                          static_cast<double>(r.barriers.size() - kBarriersListed));
        }
    }
    return out;
}

}  // namespace rdgl::optimise
