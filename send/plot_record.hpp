// How far a plot has come, and who is told: what the plotter has drawn (exact where its
// answers tell, the time model's estimate otherwise, and rounded down to an instruction
// boundary for the journal), the plot's own clock with its holds left out, the journal that
// keeps how far it got, the progress shown and the listener told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "send/journal_keeper.hpp"
#include "send/pacer.hpp"
#include "send/plot_messages.hpp"
#include "send/progress_line.hpp"
#include "send/sender.hpp"
#include "send/sent_stream.hpp"

namespace zmf::send {

// The pens whose lines are left out from here on, and every pen whose lines were.
struct SkippedPens {
    std::vector<int> now;
    std::vector<int> ever;

    bool has(int pen) const;
    void add(int pen);
    void drop(int pen);
};

class PlotRecord {
  public:
    PlotRecord(const Plot& plot, const SentStream& sent, const SkippedPens& skipped,
               PlotMessages& messages);

    // Where how far the plotter has drawn comes from its answers.
    void pace_by(const Pacer& pacer) { pacer_ = &pacer; }

    int pen() const { return pen_; }
    void take_pen(int pen) { pen_ = pen; }

    // How far the plotter has drawn, at least up to where all is drawn or left out.
    void update_drawn();
    // At a hold, the plotter has drawn all it was sent, up to an instruction boundary: the
    // journal says so at once, and waits for the disk.
    void all_drawn();
    // The stream's bytes from from up to to are left out: they count as drawn, and their
    // plotting time as taken.
    void left_out(uint64_t from, uint64_t to);
    // The whole stream is drawn.
    void drawn_whole();
    // The plot held for seconds (a pen change, a pause): its clock leaves them out.
    void held_for(double seconds) { held_ += seconds; }

    // After each piece sent: the estimate, the journal, the progress and the listener.
    void note_progress();
    // Hands the journal's new entry to its keeper at most every quarter second, or writes it
    // now and waits for the disk. A failure is said once: the plot goes on, but no longer
    // names the journal for a resume.
    void keep_journal(bool now);
    void tell_listener();
    void show_progress(bool done) { progress_.show(figures(), done, messages_); }
    bool progress_on_terminal() const { return progress_.on_terminal(); }

    uint64_t drawn_boundary() const { return drawn_boundary_; }
    bool journal_kept() const { return journal_ok_; }
    // On now_seconds' clock: when the time model says the plotter has drawn what it was sent.
    double model_done_at() const;
    // How much was drawn and how long it took, so far.
    PlotSummary summary() const;

  private:
    // The share of the plotting time drawn at offset, 0 to 100.
    double share_at(uint64_t offset) const;
    // The seconds since the plot began, the holds left out.
    double seconds_plotting() const;
    double time_left() const;
    bool exact() const { return pacer_ != nullptr && pacer_->held().has_value(); }
    ProgressFigures figures() const;

    const Plot& plot_;
    const SentStream& sent_;
    const SkippedPens& skipped_;
    PlotMessages& messages_;
    const Pacer* pacer_ = nullptr;
    int pen_ = 0;
    uint64_t drawn_ = 0;
    uint64_t drawn_boundary_ = 0;
    uint64_t floor_ = 0;  // up to here the stream is drawn or left out
    double started_ = 0;
    double model_start_ = 0;
    double held_ = 0;
    double skipped_seconds_ = 0;  // the plotting time of the lines left out
    JournalKeeper journal_;
    bool journal_ok_ = true;
    double last_journal_ = 0;
    ProgressLine progress_;
};

}  // namespace zmf::send
