// Sending a plot, and the words for one that drew all.
#include "send/sender.hpp"

#include <string>

#include "rdgl/plotter.hpp"
#include "send/pen_colours.hpp"
#include "send/sending.hpp"

namespace zmf::send {

std::string done_words(const PlotSummary& s, const PenColours& colours) {
    std::string words = "all drawn";
    for (std::size_t i = 0; i < s.skipped_pens.size(); ++i) {
        int pen = s.skipped_pens[i];
        // The separator goes before each pen, so the last one gets "and" and no comma: pens 2, 5
        // and 7 read " but the lines of pens 2, 5 and 7, skipped".
        words += i == 0 ? (s.skipped_pens.size() == 1 ? " but the lines of pen "
                                                      : " but the lines of pens ")
                 : i + 1 == s.skipped_pens.size() ? " and "
                                                  : ", ";
        words += std::to_string(pen);
        if (std::string colour = pen_colour(colours, pen); !colour.empty()) {
            words += " (" + colour + ")";
        }
    }
    if (!s.skipped_pens.empty()) {
        words += ", skipped";
    }
    std::string took = rdgl::minutes_and_seconds(s.seconds);
    if (s.resumed_at_percent) {
        // The cast cuts the fraction off, so 12.9 reads as 12 % and a share short of 100 never
        // shows as 100.
        words += "; the rest from " + std::to_string(static_cast<int>(*s.resumed_at_percent)) +
                 " % in " + took;
    } else {
        words += ", " + took;
    }
    // The time above leaves the holds out, hence "besides"; a hold under half a second goes
    // unmentioned.
    if (s.held_seconds >= 0.5) {
        words += " (besides " + rdgl::minutes_and_seconds(s.held_seconds) + " on hold)";
    }
    return words;
}

SendOutcome send_plot(Plot& plot) {
    Sending sending(plot);
    SendOutcome outcome = sending.run();
    // The outcomes that run() returns carry an empty summary, so it is filled in here, after the
    // run, for a stopped or failed plot too.
    outcome.summary = sending.summary();
    return outcome;
}

}  // namespace zmf::send
