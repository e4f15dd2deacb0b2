// How far a plot has come.
#include "send/plot_record.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zmf::send {

namespace {

constexpr double kJournalInterval = 0.25;
// How long a plot draws before the time left is scaled by the plotter's measured speed.
constexpr double kSecondsBeforeMeasuredRate = 1;

}  // namespace

bool SkippedPens::has(int pen) const {
    return pen > 0 && std::find(now.begin(), now.end(), pen) != now.end();
}

void SkippedPens::add(int pen) {
    now.push_back(pen);
    if (std::find(ever.begin(), ever.end(), pen) == ever.end()) {
        ever.push_back(pen);
    }
}

void SkippedPens::drop(int pen) {
    now.erase(std::find(now.begin(), now.end(), pen));
}

PlotRecord::PlotRecord(const Plot& plot, const SentStream& sent, const SkippedPens& skipped,
                       PlotMessages& messages)
    : plot_(plot),
      sent_(sent),
      skipped_(skipped),
      messages_(messages),
      pen_(plot.pen_at_start),
      drawn_(plot.start),
      drawn_boundary_(plot.start),
      floor_(plot.start),
      started_(now_seconds()),
      model_start_(plot.times.at(plot.start)),
      journal_(plot.journal),
      progress_(plot.options.progress) {}

void PlotRecord::update_drawn() {
    uint64_t sent = sent_.at();
    uint64_t drawn = floor_;
    if (exact()) {
        uint64_t held = static_cast<uint64_t>(*pacer_->held());
        drawn = sent > floor_ + held ? sent - held : floor_;
    } else {
        drawn = std::min(
            sent, plot_.times.drawn_after(model_start_ + skipped_seconds_ + seconds_plotting()));
        drawn = std::max(drawn, floor_);
    }
    drawn_ = std::max(drawn_, drawn);
    // Rounded down to an instruction boundary.
    drawn_boundary_ = std::max(drawn_boundary_,
                               std::max(floor_, plot_.stream.index.boundary_at_or_before(drawn_)));
}

void PlotRecord::all_drawn() {
    drawn_ = std::max(drawn_, sent_.at());
    drawn_boundary_ = std::max(drawn_boundary_, sent_.at());
    keep_journal(true);
    tell_listener();
}

void PlotRecord::left_out(uint64_t from, uint64_t to) {
    floor_ = to;
    skipped_seconds_ += plot_.times.at(to) - plot_.times.at(from);
    drawn_ = std::max(drawn_, to);
    drawn_boundary_ = std::max(drawn_boundary_, to);
}

void PlotRecord::drawn_whole() {
    drawn_ = plot_.stream.size;
    drawn_boundary_ = plot_.stream.size;
}

void PlotRecord::note_progress() {
    if (!exact()) {
        update_drawn();
    }
    keep_journal(false);
    show_progress(false);
    tell_listener();
}

void PlotRecord::keep_journal(bool now) {
    if (plot_.journal.empty()) {
        return;
    }
    double t = now_seconds();
    if (!now && t - last_journal_ < kJournalInterval) {
        return;
    }
    last_journal_ = t;
    JournalEntry entry{plot_.stream.size, plot_.stream.hash, drawn_boundary_, skipped_.now};
    std::optional<int> failure;
    if (now) {
        if (!journal_.keep_now(entry)) {
            failure = journal_.take_failure().value_or(EIO);
        }
    } else {
        journal_.keep(entry);
        failure = journal_.take_failure();
    }
    if (failure && journal_ok_) {
        messages_.say(zmf::io::Severity::warning, "rdglsend: warning: cannot write the journal '" +
                                                      plot_.journal +
                                                      "': " + std::strerror(*failure) + "\n");
    }
    journal_ok_ = journal_ok_ && !failure;
}

void PlotRecord::tell_listener() {
    if (plot_.listener == nullptr) {
        return;
    }
    bool done = drawn_ >= plot_.stream.size;
    plot_.listener->progress({.sent = sent_.at(),
                              .drawn = drawn_boundary_,
                              .total = plot_.stream.size,
                              .pen = pen_,
                              .remaining_seconds = done ? 0 : time_left(),
                              .percent = done ? 100.0 : share_at(drawn_)});
}

ProgressFigures PlotRecord::figures() const {
    return {.share = share_at(drawn_),
            .sent = sent_.at(),
            .total = plot_.stream.size,
            .pen = pen_,
            .seconds_left = time_left()};
}

// What a person waits for is the plotting time, which bytes are not (a fill's rings take far
// longer than its few bytes); a stream that takes no time goes by its bytes.
double PlotRecord::share_at(uint64_t offset) const {
    double total = plot_.times.total();
    if (!(total > 0)) {
        return plot_.stream.size == 0
                   ? 100.0
                   : 100.0 * static_cast<double>(offset) / static_cast<double>(plot_.stream.size);
    }
    return std::clamp(100.0 * plot_.times.at(offset) / total, 0.0, 100.0);
}

double PlotRecord::seconds_plotting() const {
    return now_seconds() - started_ - held_;
}

// The time model's, from what the plotter has drawn, scaled by how fast this plotter has
// really drawn so far (the model's seconds of what it drew against the seconds it took, holds
// left out), once it has drawn for a second. Where what is drawn is itself the model's
// estimate, the scale stays 1.
double PlotRecord::time_left() const {
    double model_left = std::max(0.0, plot_.times.total() - plot_.times.at(drawn_));
    double modelled = plot_.times.at(drawn_) - model_start_ - skipped_seconds_;
    double taken = seconds_plotting();
    if (!exact() || taken < kSecondsBeforeMeasuredRate || !(modelled > 0)) {
        return model_left;
    }
    return model_left * std::clamp(taken / modelled, 0.01, 100.0);
}

double PlotRecord::model_done_at() const {
    return started_ + held_ + (plot_.times.at(sent_.at()) - model_start_ - skipped_seconds_);
}

PlotSummary PlotRecord::summary() const {
    PlotSummary s{
        .seconds = seconds_plotting(), .held_seconds = held_, .skipped_pens = skipped_.ever};
    if (plot_.start > 0) {
        s.resumed_at_percent = share_at(plot_.start);
    }
    return s;
}

}  // namespace zmf::send
