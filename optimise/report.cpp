// What --report prints.
#include "optimise/report.hpp"

#include <cmath>
#include <cstdio>

#include "units/plotter_units.hpp"

namespace zmf::optimise {

namespace {

using zmf::units::kPlotterUnitsPerMetre;

// Listed one by one up to this many; the rest are counted.
constexpr std::size_t kBarriersListed = 10;

// Each value goes in as a double, so callers cast their counts and print them with %.0f, which is
// exact up to 2^53. A pattern may use fewer than three values, since printf ignores the rest. Text
// beyond 199 characters is cut off by snprintf, not written past the buffer.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// "(40 % less)", or nothing where nothing was saved.
std::string saved(double before, double after, const char* word) {
    // Written as negations so that a NaN on either side also gives no text. A before of zero stops
    // here too, ahead of the division.
    if (!(before > 0) || !(after < before)) {
        return "";
    }
    double share = 100 * (before - after) / before;
    // From 10 to 6 the share is 40, giving " (40 % less)"; from 200 to 199 it is 0.5, giving "
    // (0.5 % less)". The leading space belongs to the result, so callers add it straight after a
    // figure.
    return format(share >= 10 ? " (%.0f %% " : " (%.1f %% ", share) + word + ")";
}

}  // namespace

std::string describe(const BarrierNote& note) {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a kind added without a text here.
    switch (note.kind) {
        case BarrierKind::initialise:
            return "IN (the plotter's initialisation)";
        case BarrierKind::device_control:
            return "a device-control sequence (a query or a handshake setting)";
        case BarrierKind::first_state:
            return note.mnemonic + " (the first, after elements drawn with what the plotter had)";
        case BarrierKind::unplaced:
            return "drawing from where the pen happened to be, up to where it is first put";
        case BarrierKind::unknown:
            return note.mnemonic +
                   " (an instruction the optimiser does not follow; all up to the next IN is "
                   "kept as written)";
        case BarrierKind::lower_case:
            return note.mnemonic +
                   " (an instruction in lower case; all up to the next IN is kept as written)";
        case BarrierKind::not_read:
            return "text that is no instruction (all up to the next IN is kept as written)";
        case BarrierKind::unknown_device_control:
            // For this kind an empty mnemonic marks a sequence that the end of the stream cut
            // short.
            return note.mnemonic.empty()
                       ? std::string("a device-control sequence cut by the end of the stream")
                       : note.mnemonic +
                             " (a device-control sequence of unknown effect; all up to the next "
                             "IN is kept as written)";
        case BarrierKind::label_control:
            return "LB with control characters (all up to the next IN is kept as written)";
        case BarrierKind::incomplete_label:
            return "LB without its end";
        case BarrierKind::cut:
            return "an instruction cut by the end of the stream (kept last)";
    }
    // Reached only where kind holds none of the values listed above.
    return "";
}

std::string format_report(const OptimiseResult& r) {
    const rdgl::PlotStatistics& a = r.before.statistics;
    const rdgl::PlotStatistics& b = r.after.statistics;
    std::string out = "rdglopt: before -> after\n";
    out += format("  pen changes: %.0f -> %.0f", static_cast<double>(a.pen_changes),
                  static_cast<double>(b.pen_changes)) +
           saved(static_cast<double>(a.pen_changes), static_cast<double>(b.pen_changes), "fewer") +
           "\n";
    // Only the printed figures are turned into metres; the share is a ratio, so it is taken from
    // the plotter units directly.
    out += format("  pen-up travel: %.3f m -> %.3f m", a.pen_up / kPlotterUnitsPerMetre,
                  b.pen_up / kPlotterUnitsPerMetre) +
           saved(a.pen_up, b.pen_up, "less") + "\n";
    double time_a = a.seconds();
    double time_b = b.seconds();
    out += "  estimated time: " + rdgl::minutes_and_seconds(time_a) + " -> " +
           rdgl::minutes_and_seconds(time_b) + saved(time_a, time_b, "less") +
           format(", pen changes at %g s each\n", r.pen_change_seconds);
    // The index is the pen's number, with 0 for no pen in hand. The pens listed are those that
    // drew before; one with a length only in the after figures gets no line.
    for (std::size_t pen = 0; pen < a.pen_down.size(); ++pen) {
        if (a.pen_down[pen] == 0) {
            continue;
        }
        // The two vectors may differ in length, so a pen beyond the end of the second counts as 0.
        double after = pen < b.pen_down.size() ? b.pen_down[pen] : 0;
        // The entry at kMaxPen is worded as standing for that pen and all higher ones.
        std::string name =
            pen == 0 ? std::string("no pen in hand")
                     : format(pen == static_cast<std::size_t>(rdgl::kMaxPen) ? "pens %.0f and above"
                                                                             : "pen %.0f",
                              static_cast<double>(pen));
        out += "  " + name +
               format(": %.3f m -> %.3f m pen down\n", a.pen_down[pen] / kPlotterUnitsPerMetre,
                      after / kPlotterUnitsPerMetre);
    }
    out += format("  elements: %.0f\n", static_cast<double>(r.elements));
    // Two calls, because format takes three values at most and there are four times.
    out += format("  run: reading %.2f s, ordering %.2f s, ", r.times.reading, r.times.ordering) +
           format("writing %.2f s, checking %.2f s\n", r.times.writing, r.times.checking);
    if (r.barriers.empty()) {
        out += "  barriers: none\n";
    } else {
        out += format("  barriers: %.0f (nothing is moved across them)\n",
                      static_cast<double>(r.barriers.size()));
        // With 12 barriers, the first ten are listed in the order they are held, then "and 2
        // more".
        for (std::size_t i = 0; i < r.barriers.size() && i < kBarriersListed; ++i) {
            out += format("    byte %.0f: ", static_cast<double>(r.barriers[i].offset)) +
                   describe(r.barriers[i]) + "\n";
        }
        // Exactly ten barriers get no closing line, and the test keeps the unsigned subtraction
        // from wrapping round.
        if (r.barriers.size() > kBarriersListed) {
            out += format("    and %.0f more\n",
                          static_cast<double>(r.barriers.size() - kBarriersListed));
        }
    }
    return out;
}

}  // namespace zmf::optimise
