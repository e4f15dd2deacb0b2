// One plot being sent.
//
// The stream is read ahead of what is sent, so that a run of bytes never ends inside an
// instruction that could select a new pen; the plot holds there for a pen where it holds for
// pens. Each run goes out paced by the handshake (pacer.hpp). The sender's own bytes (a query,
// an ENQ, the stop) never go between an ESC of the stream and the byte after it, nor into a
// device-control sequence of the stream. How far the plotter has drawn is exact under query
// pacing (bytes sent less what it still holds) and the plotter model's estimate otherwise;
// the journal keeps it, rounded down to an instruction boundary.
#include "send/sending.hpp"

#include <csignal>
#include <cstring>
#include <string>

#include "io/exit_status.hpp"
#include "rdgl/words.hpp"
#include "send/plotter_errors.hpp"

namespace zmf::send {

Sending::Sending(Plot& plot)
    : p_(plot),
      messages_(plot.messages),
      sent_(plot.stream, plot.start),
      skipped_{plot.skipped_pens, plot.skipped_pens},
      record_(plot, sent_, skipped_, messages_),
      pacer_(make_pacer({.link = plot.link,
                         .options = plot.options,
                         .handshake = plot.handshake,
                         .device = plot.port.kind,
                         .stream_size = plot.stream.size,
                         .buffer_size = plot.buffer_size,
                         .first_free = plot.first_free,
                         .messages = messages_,
                         .answered = [this] { record_.update_drawn(); }})),
      ahead_(plot.stream, plot.start),
      out_(plot, *pacer_, sent_, record_),
      pens_(plot, ahead_, sent_, out_, record_, skipped_) {
    record_.pace_by(*pacer_);
}

SendOutcome Sending::run() {
    if (!p_.preamble.empty()) {
        if (Link::Result r = out_.send_own(p_.preamble); r != Link::Result::done) {
            return end_with(r);
        }
    }
    // A resumed plot with pen holds asks first for the pen in force where it goes on: after a
    // crash or a power cut the holder may hold another.
    bool ask_pen_in_force = p_.start > 0 && p_.pen_at_start > 0 && pens_.pen_holds();
    bool first = true;
    while (sent_.at() < p_.stream.size) {
        ahead_.fill(sent_.at());
        uint64_t at = sent_.at();
        Link::Result r = pens_.take_due(first, ask_pen_in_force);
        if (r == Link::Result::done && sent_.at() != at) {
            continue;  // lines left out: the pen selection where they end comes next
        }
        uint64_t end = ahead_.sendable_end();
        if (r == Link::Result::done && p_.control != nullptr && p_.control->pause_requested()) {
            if (std::optional<uint64_t> boundary = sent_.next_boundary(end)) {
                r = pause_at(*boundary);
                if (r == Link::Result::done) {
                    continue;
                }
            }
        }
        uint64_t before = sent_.at();
        if (r == Link::Result::done && end > before) {
            r = out_.send_stream(before, end);
        }
        if (r != Link::Result::done) {
            return end_with(r);
        }
        if (sent_.at() == before && !ahead_.step_past_what_holds_up(sent_.at())) {
            return cannot_go_on();  // cannot happen: the end of the stream is clean
        }
    }
    return finish();
}

Link::Result Sending::pause_at(uint64_t boundary) {
    Link::Result r =
        boundary > sent_.at() ? out_.send_stream(sent_.at(), boundary) : Link::Result::done;
    if (r == Link::Result::done && sent_.at() == boundary) {
        r = hold_paused();
    }
    return r;
}

Link::Result Sending::hold_paused() {
    Link::Result r =
        out_.send_own(std::string(rdgl::words::kPenUp) + std::string(rdgl::words::kEnd));
    if (r != Link::Result::done) {
        return r;
    }
    // The plotter draws what it holds; then it has drawn all it was sent, which the journal
    // keeps exactly, so that a resume after a crash during the pause draws nothing twice.
    r = out_.wait_until_drawn(false);
    if (r != Link::Result::done) {
        return r;
    }
    record_.all_drawn();
    double asked = now_seconds();
    bool go_on = p_.control->hold(Hold::paused, record_.pen());
    out_.held(now_seconds() - asked);
    if (!go_on) {
        return Link::Result::stopped;
    }
    if (state_at(p_.stream, sent_.at()).down) {
        return out_.send_own(std::string(rdgl::words::kPenDown) + std::string(rdgl::words::kEnd));
    }
    return Link::Result::done;
}

SendOutcome Sending::finish() {
    if (Link::Result r = out_.wait_until_drawn(true); r != Link::Result::done) {
        return end_with(r);
    }
    record_.drawn_whole();
    if (pacer_->checks_errors()) {
        Link::NumberAnswer last =
            p_.link.ask_number(rdgl::words::kAskLastError, p_.options.reply_timeout);
        if (zmf::io::Status judged = judge_last_error(last, p_.options, messages_); !judged.ok()) {
            messages_.say(zmf::io::Severity::error, judged.message());
            record_.keep_journal(true);
            SendOutcome failed{1, Ending::failed, judged.message()};
            if (last.kind == Link::NumberAnswer::Kind::number) {
                failed.details.plotter_error = last.value;
            }
            return failed;
        }
    }
    record_.keep_journal(true);
    record_.show_progress(true);
    record_.tell_listener();
    if (p_.options.progress != ProgressStyle::quiet) {
        messages_.say(zmf::io::Severity::info,
                      "rdglsend: done: " + done_words(summary(), p_.options.pen_colours) + "\n");
    }
    return {0, Ending::done, {}};
}

// ---- Endings ---------------------------------------------------------------------------

void Sending::abort_plot(bool lift_pen) {
    if (p_.link.is_serial_line()) {
        p_.link.flush_output();
        if (sent_.clean()) {
            p_.link.write_last(rdgl::words::kAbort);
        }
    }
    if (lift_pen) {
        std::string last(sent_.terminator());
        p_.link.write_last(last + std::string(rdgl::words::kPenUp) +
                           std::string(rdgl::words::kEnd));
    }
}

std::string Sending::resume_hint() const {
    return p_.journal.empty() || !record_.journal_kept() || !p_.names_resume
               ? ""
               : "; to go on from there: " + p_.resume_command;
}

std::string Sending::drawn_so_far() const {
    return std::to_string(record_.drawn_boundary()) + " of " + std::to_string(p_.stream.size) +
           " bytes drawn";
}

SendOutcome Sending::end_with(Link::Result r) {
    using zmf::io::Severity;
    if (record_.progress_on_terminal()) {
        messages_.say(Severity::info, "\n");
    }
    if (r == Link::Result::stopped && pens_.hung_up()) {
        abort_plot(true);
        record_.keep_journal(true);
        messages_.say(Severity::error,
                      "rdglsend: the terminal asking for the pens has gone; the plot is "
                      "stopped, " +
                          drawn_so_far() + resume_hint() + "\n");
        return {1, Ending::hung_up, messages_.last_error()};
    }
    if (r == Link::Result::stopped) {
        abort_plot(true);
        record_.keep_journal(true);
        if (!p_.link.stops_on_signals() || zmf::io::stop_signal.load() == 0) {
            messages_.say(Severity::error, "rdglsend: stopped, " + drawn_so_far() + "\n");
            return {zmf::io::kExitFailure, Ending::stopped, messages_.last_error()};
        }
        int s = zmf::io::stop_signal.load();
        std::string by =
            s == SIGINT ? std::string("Ctrl-C")
                        : "signal " + std::to_string(s) + " (" + std::string(strsignal(s)) + ")";
        messages_.say(Severity::error,
                      "rdglsend: stopped by " + by + ", " + drawn_so_far() + resume_hint() + "\n");
        return {zmf::io::kExitSignalled + s, Ending::stopped, messages_.last_error()};
    }
    if (r == Link::Result::stalled) {
        abort_plot(false);
        record_.keep_journal(true);
        messages_.say(Severity::error,
                      "rdglsend: the plotter has taken nothing for " +
                          seconds_text(p_.options.timeout) +
                          " s; check the paper lever, the pen, the cable and the --handshake "
                          "setting" +
                          resume_hint() + "\n");
        return {1, Ending::stalled, messages_.last_error()};
    }
    record_.keep_journal(true);
    if (p_.link.gone()) {
        messages_.say(Severity::error,
                      "rdglsend: the port '" + p_.port.path +
                          "' has gone (an adapter unplugged, or the line hung up); plug it in "
                          "again" +
                          resume_hint() + "\n");
        return {1, Ending::device_gone, messages_.last_error()};
    }
    if (!pacer_->failure_said()) {
        messages_.say(Severity::error, "rdglsend: cannot write to the device\n");
    }
    return {1, Ending::failed, messages_.last_error()};
}

SendOutcome Sending::cannot_go_on() {
    record_.keep_journal(true);
    messages_.say(zmf::io::Severity::error, "rdglsend: cannot send the rest of the stream\n");
    return {1, Ending::failed, messages_.last_error()};
}

}  // namespace zmf::send
