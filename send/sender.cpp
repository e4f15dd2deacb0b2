// Sending a plot.
//
// The stream is read ahead of what is sent, through an instruction scanner, so that a run of
// bytes never ends inside an instruction that could select a new pen: with --pen-change the
// plot holds just before such an instruction (the first pen's included), until the plotter has
// drawn all it was sent and the user has put the pen in, or has chosen to leave that pen's
// lines out: the stream then goes on at the next selection of another pen, after the resume
// preamble that puts the plotter into its state there. Each run goes out paced by the
// handshake:
//   query    asks ESC . B for the free space, sends all that the answer allows, and asks
//            again once the plotter has had about the time to draw most of its buffer;
//   enqack   sends each block after the plotter's ACK to an ENQ;
//   xonxoff, rtscts, none  send chunks of at most 64 bytes (fewer at a slow line or with a
//            small --block) at the line rate, so that a DC3
//            (or CTS) stops the flow within one chunk even where a driver reacts late;
//   a printer port, a pipe or a file takes the bytes as the kernel paces them.
// The sender's own bytes (a query, an ENQ, the stop) never go between an ESC of the stream
// and the byte after it, nor into a device-control sequence of the stream. How far the
// plotter has drawn is exact under query pacing (bytes sent less what it still holds) and
// the plotter model's estimate otherwise; the journal keeps it, rounded down to an
// instruction boundary.
#include "send/sender.hpp"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "io/exit_status.hpp"
#include "rdgl/stream_scanner.hpp"
#include "rdgl/words.hpp"
#include "send/journal.hpp"
#include "send/journal_keeper.hpp"
#include "send/pen_colours.hpp"

namespace rdgl::send {

namespace {

constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';
constexpr std::size_t kReadAhead = 1 << 16;
constexpr double kJournalInterval = 0.25;
// What is in the kernel's hands at a time under XON/XOFF, RTS/CTS and no handshake: a USB
// serial adapter queues several KB in its driver, which a DC3 or CTS does not stop.
constexpr std::size_t kLineChunk = 64;
// How far a cut may go past its limit so that a pair or device-control sequence of the
// stream goes whole: ESC, ".", the letter, the parameters and the ":".
constexpr std::size_t kLongestUnit = EscapeTracker::kLongestParameters + 3;
// The ESC . O bit of an empty buffer, and the ESC . E error of a buffer overflow.
constexpr long kBufferEmpty = 8;
constexpr long kOverflowError = 16;

// Rounded up to the second, as the station's page rounds it, so that "0 min 00 s" means done.
std::string minutes_and_seconds(double seconds) {
    long whole = seconds > 0 && seconds < 1e12 ? static_cast<long>(std::ceil(seconds)) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    return text;
}

// How long a plot draws before the time left is scaled by the plotter's measured speed.
constexpr double kSecondsBeforeMeasuredRate = 1;

class Sending {
  public:
    explicit Sending(Plot& plot) : p_(plot), journal_(plot.journal) {
        sent_ = plot.start;
        drawn_ = plot.start;
        drawn_scanned_ = plot.start;
        drawn_boundary_ = plot.start;
        floor_ = plot.start;
        pen_ = plot.pen_at_start;
        skipped_ = plot.skipped_pens;
        skipped_ever_ = plot.skipped_pens;
        started_ = now_seconds();
        last_progress_ = started_;
        model_start_ = plot.times.at(plot.start);
        bytes_per_second_ = line_rate();
        // A hundredth of a second of the line, 64 bytes or a block, whichever is least.
        chunk_ = std::min<std::size_t>(
            {kLineChunk, static_cast<std::size_t>(p_.options.block),
             static_cast<std::size_t>(std::max<long>(1, p_.options.line.baud / 100))});
        progress_lines_ = p_.options.progress == ProgressStyle::lines;
        progress_terminal_ = p_.options.progress == ProgressStyle::automatic && isatty(2) == 1;
        buffer_size_ = std::max<long>(1, p_.buffer_size);
        if (p_.first_free >= 0) {
            take_free_answer(p_.first_free);
        }
    }

    SendOutcome run() {
        if (!p_.preamble.empty()) {
            std::size_t taken = 0;
            Link::Result r = send_bytes(p_.preamble, false, false, taken);
            if (r != Link::Result::done) {
                return end_with(r);
            }
        }
        ahead_.scanned = p_.start;
        ahead_.block.resize(kReadAhead);
        // A resumed plot with pen holds asks first for the pen in force where it goes on:
        // after a crash or a power cut the holder may hold another.
        bool ask_pen_in_force = p_.start > 0 && p_.pen_at_start > 0 && pen_holds();
        bool first = true;
        while (sent_ < p_.stream.size) {
            if (!read_ahead()) {
                return read_failed();
            }
            uint64_t at = sent_;
            Link::Result pens = take_pens_due(first, ask_pen_in_force);
            if (pens == Link::Result::failed && read_failed_) {
                return read_failed();
            }
            if (pens != Link::Result::done) {
                return end_with(pens);
            }
            if (sent_ != at) {
                continue;  // lines left out: the pen selection where they end comes next
            }
            uint64_t end = sendable_end();
            if (p_.control != nullptr && p_.control->pause_requested()) {
                if (std::optional<uint64_t> boundary = next_boundary(end)) {
                    Link::Result r = pause_at(*boundary);
                    if (r == Link::Result::failed && read_failed_) {
                        return read_failed();
                    }
                    if (r != Link::Result::done) {
                        return end_with(r);
                    }
                    continue;
                }
            }
            uint64_t before = sent_;
            if (end > sent_) {
                Link::Result r = send_stream(sent_, end);
                if (r == Link::Result::failed && read_failed_) {
                    return read_failed();
                }
                if (r != Link::Result::done) {
                    return end_with(r);
                }
            }
            if (sent_ == before && !step_past_what_holds_up()) {
                return read_failed();  // cannot happen: the end of the stream is clean
            }
        }
        return finish();
    }

    // How much was drawn and how long it took, so far.
    PlotSummary summary() const {
        PlotSummary s{
            .seconds = seconds_plotting(), .held_seconds = held_, .skipped_pens = skipped_ever_};
        if (p_.start > 0) {
            s.resumed_at_percent = share_at(p_.start);
        }
        return s;
    }

  private:
    // ---- Reading ahead -----------------------------------------------------------------

    // The stream read ahead of what is sent, and the pen selections found in it.
    struct ReadAhead {
        InstructionScanner scanner;
        std::deque<InstructionScanner::PenSelection> pens;
        std::vector<InstructionScanner::PenSelection> found;
        uint64_t scanned = 0;
        std::vector<char> block;
        bool more = false;  // read further: what is read holds the sending up
    };

    // Reads ahead: up to a pen selection still to come, or a block beyond what is sent, or
    // further where a pen selection being read holds the sending up. False when the stream
    // cannot be read.
    bool read_ahead() {
        ReadAhead& a = ahead_;
        while (a.scanned < p_.stream.size &&
               (a.more || (a.scanned - sent_ < kReadAhead && a.pens.empty()))) {
            long n = read_stream(p_.stream, a.scanned, a.block.data(), a.block.size());
            if (n <= 0) {
                return false;
            }
            a.found.clear();
            a.scanner.feed(std::string_view(a.block.data(), static_cast<std::size_t>(n)), a.scanned,
                           a.found);
            a.pens.insert(a.pens.end(), a.found.begin(), a.found.end());
            a.scanned += static_cast<uint64_t>(n);
            a.more = false;
        }
        return true;
    }

    // The pen selections that are due where the sending is: held for where the plot holds
    // for pens, and taken; a skipped pen's lines are left out. At the first call, a resumed
    // plot asks for the pen in force (ask_pen_in_force), or leaves its lines out where that
    // pen was skipped.
    Link::Result take_pens_due(bool& first, bool& ask_pen_in_force) {
        std::deque<InstructionScanner::PenSelection>& pens = ahead_.pens;
        while (!pens.empty() && pens.front().at < sent_) {
            take_pen(pens.front().pen);
            pens.pop_front();
        }
        bool selected_here = !pens.empty() && pens.front().at == sent_;
        if (first) {
            first = false;
            if (!selected_here && is_skipped(pen_)) {
                return leave_out_or_ask(pen_);
            }
            bool held_here =
                selected_here && (holds_for(pens.front().pen) || is_skipped(pens.front().pen));
            if (ask_pen_in_force && !held_here) {
                return ask_for(pen_);
            }
        }
        if (!selected_here) {
            return Link::Result::done;
        }
        int pen = pens.front().pen;
        uint64_t here = sent_;
        Link::Result r = is_skipped(pen)  ? leave_out_or_ask(pen)
                         : holds_for(pen) ? ask_for(pen)
                                          : Link::Result::done;
        if (r == Link::Result::done && sent_ == here) {
            take_pen(pen);
            pens.pop_front();
        }
        return r;
    }

    // The plot holds for the pen; its lines are left out where that is the answer.
    Link::Result ask_for(int pen) {
        Link::Result r = change_pen(pen);
        if (r != Link::Result::done || !skip_to_) {
            return r;
        }
        return skip_lines(*std::exchange(skip_to_, std::nullopt));
    }

    // A skipped pen's lines come: they are left out; or, where the plotter's state after them
    // could not be put back, the pen is asked for after all (and drawn from then on).
    Link::Result leave_out_or_ask(int pen) {
        std::optional<SkipEnd> end = skip_end(0);
        if (!end) {
            return Link::Result::failed;
        }
        if (end->followable) {
            return skip_lines(*end);
        }
        skipped_.erase(std::find(skipped_.begin(), skipped_.end(), pen));
        keep_journal(true);
        return pen_holds() ? ask_for(pen) : Link::Result::done;
    }

    // What may go out now: up to the next pen selection, and never into one that is still
    // being read.
    uint64_t sendable_end() const {
        if (!ahead_.pens.empty()) {
            return ahead_.pens.front().at;
        }
        if (ahead_.scanned < p_.stream.size && ahead_.scanner.pen_selection_open()) {
            return std::max(sent_, *ahead_.scanner.open_instruction());
        }
        return ahead_.scanned;
    }

    // A pause asked for: what is sent goes up to the boundary, where the plot holds.
    Link::Result pause_at(uint64_t boundary) {
        Link::Result r = boundary > sent_ ? send_stream(sent_, boundary) : Link::Result::done;
        if (r == Link::Result::done && sent_ == boundary) {
            r = hold_paused();
        }
        return r;
    }

    // Nothing could go: the next pen selection or a pair of the stream lies beyond what was
    // read, so more is read, or a selection inside a pair is sent as it comes. False where
    // nothing holds the sending up, which a clean end of the stream never leaves.
    bool step_past_what_holds_up() {
        if (ahead_.scanned < p_.stream.size) {
            ahead_.more = true;
            return true;
        }
        if (!ahead_.pens.empty() && ahead_.pens.front().at > sent_) {
            ahead_.pens.pop_front();
            return true;
        }
        return false;
    }

    // The whole stream sent: the plotter draws what it holds, is asked for its errors, and
    // the plot is done.
    SendOutcome finish() {
        Link::Result r = wait_until_drawn(true);
        if (r != Link::Result::done) {
            return end_with(r);
        }
        drawn_ = p_.stream.size;
        drawn_boundary_ = p_.stream.size;
        if (!check_plotter_errors()) {
            keep_journal(true);
            SendOutcome failed{1, Ending::failed, last_error_};
            failed.details.plotter_error = plotter_error_;
            return failed;
        }
        keep_journal(true);
        show_progress(true);
        tell_listener();
        if (p_.options.progress != ProgressStyle::quiet) {
            say(zmf::Severity::info,
                "rdglsend: done: " + done_words(summary(), p_.options.pen_colours) + "\n");
        }
        return {0, Ending::done, {}};
    }

    // ---- Pacing ----------------------------------------------------------------------

    double line_rate() const {
        int bits = 1 + p_.options.line.data_bits +
                   (p_.options.line.parity == Parity::none ? 0 : 1) + p_.options.line.stop_bits;
        return static_cast<double>(p_.options.line.baud) / bits;
    }

    bool query_paced() const {
        return p_.port.kind == DeviceKind::serial && p_.handshake == Handshake::query;
    }

    Link::Result send_stream(uint64_t from, uint64_t to) {
        std::vector<char> data(kReadAhead);
        while (from < to) {
            std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(to - from, data.size()));
            long n = read_stream(p_.stream, from, data.data(), want);
            if (n <= 0) {
                read_failed_ = true;
                return Link::Result::failed;
            }
            std::size_t taken = 0;
            bool ends_stream = from + static_cast<uint64_t>(n) == p_.stream.size;
            Link::Result r = send_bytes(std::string_view(data.data(), static_cast<std::size_t>(n)),
                                        true, ends_stream, taken);
            if (r != Link::Result::done) {
                return r;
            }
            if (taken == 0) {
                return Link::Result::done;  // the rest begins with a pair that goes on further
            }
            from += taken;
            if (pause_cut_) {
                pause_cut_ = false;
                return Link::Result::done;  // a pause asked for: the run holds at a boundary
            }
        }
        return Link::Result::done;
    }

    // How many of bytes may go within limit, ending at a clean place of the stream: a pair or
    // device-control sequence longer than the limit goes whole (stretch), and the stream's
    // own end is a clean place.
    std::size_t cut(std::string_view bytes, std::size_t limit, bool from_stream, bool ends_stream,
                    bool stretch) const {
        if (!from_stream) {
            return std::min(bytes.size(), limit);
        }
        std::size_t n = escapes_.clean_prefix(bytes, limit);
        std::size_t reach = stretch ? limit + kLongestUnit : limit;
        if (n == 0 && stretch) {
            n = escapes_.clean_prefix(bytes, reach);
        }
        if (n == 0 && ends_stream && bytes.size() <= reach) {
            n = bytes.size();
        }
        return n;
    }

    // Sends bytes of the stream (from_stream) or the sender's own, as the handshake allows;
    // taken tells how many went. Fewer than all go only where the rest begins with a pair
    // of the stream that goes on beyond these bytes.
    Link::Result send_bytes(std::string_view bytes, bool from_stream, bool ends_stream,
                            std::size_t& taken) {
        taken = 0;
        while (!bytes.empty()) {
            std::size_t n = 0;
            Link::Result r = Link::Result::done;
            if (p_.port.kind != DeviceKind::serial) {
                // Pieces of at most a hundredth of the stream, so that progress shows each
                // whole percent.
                std::size_t piece = static_cast<std::size_t>(
                    std::clamp<uint64_t>(p_.stream.size / 100, 512, kReadAhead));
                n = cut(bytes, piece, from_stream, ends_stream, true);
                if (n > 0) {
                    r = p_.link.write(bytes.substr(0, n), p_.options.timeout);
                }
            } else if (p_.handshake == Handshake::query) {
                r = wait_for_room(bytes, from_stream, ends_stream, n);
                if (r == Link::Result::done && n > 0) {
                    r = p_.link.write(bytes.substr(0, n), p_.options.timeout);
                    credit_ = std::max<long>(0, credit_ - static_cast<long>(n));
                    sent_since_answer_ += static_cast<long>(n);
                }
            } else if (p_.handshake == Handshake::enqack) {
                n = cut(bytes, static_cast<std::size_t>(p_.options.block), from_stream, ends_stream,
                        true);
                if (n > 0) {
                    r = send_block(bytes.substr(0, n));
                }
            } else {
                n = cut(bytes, chunk_, from_stream, ends_stream, true);
                if (n > 0) {
                    r = send_at_line_rate(bytes.substr(0, n));
                }
            }
            if (r != Link::Result::done) {
                return r;
            }
            if (n == 0) {
                return Link::Result::done;
            }
            std::string_view piece = bytes.substr(0, n);
            if (from_stream) {
                escapes_.advance(piece);
                sent_scanner_.feed(piece, sent_, ignored_);
                ignored_.clear();
                sent_ += n;
            }
            last_progress_ = now_seconds();
            bytes.remove_prefix(n);
            taken += n;
            note_progress();
            if (from_stream && p_.control != nullptr && !bytes.empty() &&
                p_.control->pause_requested()) {
                // A pause is looked at between every piece, not only between read-ahead
                // blocks: the run goes back to its loop, which holds at the next boundary.
                pause_cut_ = true;
                return Link::Result::done;
            }
        }
        return Link::Result::done;
    }

    // Under query pacing: how much may go now (n), asking the plotter again where what its
    // last answer allowed has been sent.
    Link::Result wait_for_room(std::string_view bytes, bool from_stream, bool ends_stream,
                               std::size_t& n) {
        while (true) {
            if (p_.link.stopping()) {
                return Link::Result::stopped;
            }
            std::size_t room = static_cast<std::size_t>(std::max<long>(0, credit_));
            n = cut(bytes, room, from_stream, ends_stream, false);
            if (n > 0) {
                return Link::Result::done;
            }
            if (credit_ >= buffer_size_) {
                // Even an empty buffer cannot take the next pair or sequence whole; it goes as
                // it is, and nothing after it until the plotter has made room again.
                n = from_stream ? escapes_.shortest_clean_prefix(bytes) : 0;
                if (n == 0) {
                    n = cut(bytes, room, from_stream, ends_stream, true);
                }
                return Link::Result::done;
            }
            std::size_t wanted = from_stream ? escapes_.shortest_clean_prefix(bytes) : 1;
            if (wanted == 0 && !ends_stream) {
                return Link::Result::done;  // the pair goes on beyond these bytes
            }
            Link::Result r = renew_credit(std::max<std::size_t>(1, wanted));
            if (r != Link::Result::done) {
                return r;
            }
        }
    }

    // Waits about as long as the plotter needs to make room for a good share of its buffer
    // (at least wanted bytes), then asks how much there is.
    Link::Result renew_credit(std::size_t wanted) {
        uint64_t left = p_.stream.size - sent_;
        double target =
            std::min<double>(static_cast<double>(buffer_size_) * 3 / 4, static_cast<double>(left));
        target = std::min(std::max(target, static_cast<double>(wanted)),
                          static_cast<double>(buffer_size_));
        double wait = next_wait_;
        if (rate_ > 0) {
            double room_now = static_cast<double>(credit_) + rate_ * (now_seconds() - answered_at_);
            wait = std::clamp((target - room_now) / rate_, 0.002, 0.5);
        }
        if (!p_.link.pause(wait)) {
            return Link::Result::stopped;
        }
        Link::Result r = ask_free_space();
        if (r != Link::Result::done) {
            return r;
        }
        if (now_seconds() - last_progress_ > p_.options.timeout) {
            return Link::Result::stalled;
        }
        return Link::Result::done;
    }

    // Asks ESC . B and takes the answer; an answer that is no number fails the plot, and no
    // answer leaves everything as it was.
    Link::Result ask_free_space() {
        Link::NumberAnswer free =
            p_.link.ask_number(words::kAskFreeSpace, p_.options.reply_timeout);
        if (free.kind == Link::NumberAnswer::Kind::not_a_number) {
            say(zmf::Severity::error,
                "rdglsend: the plotter answered '" + free.text + "' to ESC . B\n");
            answer_failed_ = true;
            return Link::Result::failed;
        }
        if (p_.link.stopping()) {
            return Link::Result::stopped;
        }
        if (free.kind == Link::NumberAnswer::Kind::none && p_.link.gone()) {
            return Link::Result::failed;  // said as the port gone, not waited for
        }
        if (free.kind == Link::NumberAnswer::Kind::number) {
            take_free_answer(free.value);
        } else {
            next_wait_ = std::min(next_wait_ * 2, 0.5);
        }
        return Link::Result::done;
    }

    // A free-space answer, capped at the buffer's size: what may be sent, how far the plotter
    // has drawn, and how fast it draws.
    void take_free_answer(long answered) {
        long free = std::clamp<long>(answered, 0, buffer_size_);
        long held = buffer_size_ - free;
        double t = now_seconds();
        if (answers_ > 0) {
            long drawn = held_at_answer_ + sent_since_answer_ - held;
            double dt = t - answered_at_;
            if (drawn > 0) {
                last_progress_ = t;
                double sample = static_cast<double>(drawn) / std::max(dt, 1e-4);
                // A plotter that ran empty drew at least this fast.
                rate_ = held > 0 && rate_ > 0 ? (rate_ + sample) / 2 : std::max(rate_, sample);
                next_wait_ = 0.01;
            } else {
                next_wait_ = std::min(next_wait_ * 2, 0.5);
            }
        }
        ++answers_;
        held_at_answer_ = held;
        sent_since_answer_ = 0;
        answered_at_ = t;
        credit_ = free;
        update_drawn();
    }

    Link::Result send_block(std::string_view block) {
        Link::Result r = p_.link.write(std::string_view(&kEnq, 1), p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        switch (p_.link.wait_for(kAck, p_.options.timeout)) {
            case Link::Wait::found:
                return p_.link.write(block, p_.options.timeout);
            case Link::Wait::stopped:
                return Link::Result::stopped;
            case Link::Wait::closed:
                return Link::Result::failed;
            case Link::Wait::timed_out:
                break;
        }
        return Link::Result::stalled;
    }

    // A chunk goes out only when the kernel holds nothing more of the last one, and takes its
    // line time on the wire once it has left, however long the write waited for the flow
    // control: the next one follows only after it.
    Link::Result send_at_line_rate(std::string_view chunk) {
        Link::Result r = wait_for_empty_line(p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        r = p_.link.write(chunk, p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        double line_time = static_cast<double>(chunk.size()) / bytes_per_second_;
        if (!p_.link.pause(line_time)) {
            return Link::Result::stopped;
        }
        return Link::Result::done;
    }

    bool still_queued() {
        zmf::Result<std::size_t> waiting = p_.link.output_waiting();
        return waiting.ok() && waiting.value() > 0;
    }

    // Until the kernel has put every byte on the line (where it can tell).
    Link::Result wait_for_empty_line(double timeout) {
        double until = now_seconds() + timeout;
        while (still_queued()) {
            if (now_seconds() > until) {
                return Link::Result::stalled;
            }
            if (!p_.link.pause(0.002)) {
                return Link::Result::stopped;
            }
        }
        return Link::Result::done;
    }

    // At the end, and before a pen change: until the plotter has drawn all it was sent.
    Link::Result wait_until_drawn(bool at_end) {
        if (p_.port.kind != DeviceKind::serial) {
            return Link::Result::done;
        }
        if (p_.handshake == Handshake::query) {
            last_progress_ = now_seconds();
            while (true) {
                double wait = next_wait_;
                if (rate_ > 0) {
                    double held_now = static_cast<double>(held_at_answer_ + sent_since_answer_) -
                                      rate_ * (now_seconds() - answered_at_);
                    wait = std::clamp(held_now / rate_, 0.01, 0.5);
                }
                if (!p_.link.pause(wait)) {
                    return Link::Result::stopped;
                }
                long held_before = held_at_answer_;
                Link::Result r = ask_free_space();
                if (r != Link::Result::done) {
                    return r;
                }
                if (held_at_answer_ == 0) {
                    break;
                }
                if (held_at_answer_ == held_before) {
                    // A plotter whose free space stops short of its buffer's size says in its
                    // status when the buffer is empty.
                    Link::NumberAnswer status =
                        p_.link.ask_number(words::kAskStatus, p_.options.reply_timeout);
                    if (status.kind == Link::NumberAnswer::Kind::number &&
                        (status.value & kBufferEmpty) != 0) {
                        break;
                    }
                }
                if (now_seconds() - last_progress_ > p_.options.timeout) {
                    return Link::Result::stalled;
                }
            }
            held_at_answer_ = 0;
            return Link::Result::done;
        }
        // The line first, then (before a pen change) the time the model gives the plotter.
        Link::Result r = wait_for_empty_line(p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        if (!at_end) {
            double model_left =
                (p_.times.at(sent_) - model_start_ - skipped_seconds_) - seconds_plotting();
            if (model_left > 0 && !p_.link.pause(model_left)) {
                return Link::Result::stopped;
            }
        }
        return Link::Result::done;
    }

    // At the end under query pacing, or where asked for: the plotter's last error. An error
    // means the plot lost or mangled bytes.
    bool check_plotter_errors() {
        if (p_.port.kind != DeviceKind::serial || (!query_paced() && !p_.options.check_errors)) {
            return true;
        }
        Link::NumberAnswer error =
            p_.link.ask_number(words::kAskLastError, p_.options.reply_timeout);
        if (error.kind == Link::NumberAnswer::Kind::number && error.value == 0) {
            return true;
        }
        if (error.kind == Link::NumberAnswer::Kind::number) {
            plotter_error_ = error.value;
            say(zmf::Severity::error,
                "rdglsend: the plotter reports error " + std::to_string(error.value) +
                    (error.value == kOverflowError ? " (input buffer overflow)" : "") +
                    " to ESC . E: the plot lost bytes or misread them; plot it again\n");
            return false;
        }
        std::string what = error.kind == Link::NumberAnswer::Kind::none
                               ? "does not answer ESC . E"
                               : "answered '" + error.text + "' to ESC . E";
        if (p_.options.check_errors) {
            say(zmf::Severity::error,
                "rdglsend: the plotter " + what + "; whether it lost bytes is not known\n");
            return false;
        }
        say(zmf::Severity::warning,
            "rdglsend: warning: the plotter " + what + "; whether it lost bytes is not known\n");
        return true;
    }

    // ---- Pauses ------------------------------------------------------------------------

    // The first place from sent_ on, up to end, where an instruction has ended and no pair
    // or sequence of the stream is open: where a pause may hold the plot.
    std::optional<uint64_t> next_boundary(uint64_t end) {
        InstructionScanner scanner = sent_scanner_;
        EscapeTracker escapes = escapes_;
        if (scanner.terminator().empty() && escapes.clean()) {
            return sent_;
        }
        char data[4096];
        for (uint64_t at = sent_; at < end;) {
            std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(end - at, sizeof data));
            long n = read_stream(p_.stream, at, data, want);
            if (n <= 0) {
                return std::nullopt;
            }
            for (long i = 0; i < n; ++i) {
                std::string_view byte(data + i, 1);
                scanner.feed(byte, at, ignored_);
                escapes.advance(byte);
                ignored_.clear();
                ++at;
                if (scanner.terminator().empty() && escapes.clean()) {
                    return at;
                }
            }
        }
        return std::nullopt;
    }

    // Holds at an instruction boundary: the pen lifted, the plotter left to draw what its
    // buffer holds; then the pen put back as it was.
    Link::Result hold_paused() {
        std::size_t taken = 0;
        std::string lift = std::string(words::kPenUp) + std::string(words::kEnd);
        Link::Result r = send_bytes(lift, false, false, taken);
        if (r != Link::Result::done) {
            return r;
        }
        // The plotter draws what it holds; then it has drawn all it was sent, which the
        // journal keeps exactly, so that a resume after a crash during the pause draws
        // nothing twice.
        r = wait_until_drawn(false);
        if (r != Link::Result::done) {
            return r;
        }
        all_drawn();
        double asked = now_seconds();
        bool go_on = p_.control->hold(Hold::paused, pen_);
        held_ += now_seconds() - asked;
        last_progress_ = now_seconds();
        if (!go_on) {
            return Link::Result::stopped;
        }
        if (state_at(p_.stream, sent_).down) {
            std::string lower = std::string(words::kPenDown) + std::string(words::kEnd);
            return send_bytes(lower, false, false, taken);
        }
        return Link::Result::done;
    }

    // ---- Pens --------------------------------------------------------------------------

    bool pen_holds() const { return p_.control != nullptr && p_.control->holds_for_pens(); }

    // Whether the plot holds for the pen: a pen other than the one in hand, the first one too.
    bool holds_for(int pen) const { return pen_holds() && pen > 0 && pen != pen_; }

    bool is_skipped(int pen) const {
        return pen > 0 && std::find(skipped_.begin(), skipped_.end(), pen) != skipped_.end();
    }

    void take_pen(int pen) { pen_ = pen; }

    Link::Result change_pen(int pen) {
        Link::Result r = wait_until_drawn(false);
        if (r != Link::Result::done) {
            return r;
        }
        all_drawn();
        std::optional<SkipEnd> end;
        if (p_.control->offers_skip() && !(end = skip_end(pen))) {
            return Link::Result::failed;  // the stream cannot be read
        }
        bool skippable = end && end->followable;
        double asked = now_seconds();
        PenAnswer answer = p_.control->pen_wanted({.pen = pen, .skippable = skippable});
        held_ += now_seconds() - asked;
        last_progress_ = now_seconds();
        if (answer == PenAnswer::skip && skippable) {
            skip_to_ = *end;
            skipped_.push_back(pen);
            if (std::find(skipped_ever_.begin(), skipped_ever_.end(), pen) == skipped_ever_.end()) {
                skipped_ever_.push_back(pen);
            }
            return Link::Result::done;
        }
        if (answer != PenAnswer::put_in) {
            // A skip that cannot be made stops the plot rather than draw with another pen.
            hung_up_ = answer == PenAnswer::stop && p_.control->gone();
            return Link::Result::stopped;
        }
        return Link::Result::done;
    }

    // ---- Leaving a pen's lines out -----------------------------------------------------

    // Where the skipped pens' lines (and those of also, where given) end from sent_ on: at
    // the next selection of another pen, or at the end of the stream; and whether the
    // plotter's state there can be put back, as a resume puts it back.
    struct SkipEnd {
        uint64_t at = 0;
        bool followable = false;
        PlotterState state;  // the plotter's there, where it is followable
    };
    std::optional<SkipEnd> skip_end(int also) {
        InstructionScanner scanner = sent_scanner_;
        std::vector<InstructionScanner::PenSelection> found;
        std::vector<char> data(kReadAhead);
        std::optional<uint64_t> end;
        for (uint64_t at = sent_; at < p_.stream.size && !end;) {
            long n = read_stream(p_.stream, at, data.data(), data.size());
            if (n <= 0) {
                read_failed_ = true;
                return std::nullopt;
            }
            found.clear();
            scanner.feed(std::string_view(data.data(), static_cast<std::size_t>(n)), at, found);
            for (const InstructionScanner::PenSelection& selection : found) {
                if (selection.at >= sent_ && !is_skipped(selection.pen) &&
                    (also == 0 || selection.pen != also)) {
                    end = selection.at;
                    break;
                }
            }
            at += static_cast<uint64_t>(n);
        }
        if (!end) {
            return SkipEnd{p_.stream.size, true, {}};
        }
        ResumePoint point = resume_point(p_.stream, *end);
        return SkipEnd{*end, point.unfollowed.empty(), point.state};
    }

    // Leaves out the skipped pens' lines from sent_ on: the sending goes on at their end,
    // after the preamble that puts the plotter into its state there (the pen it holds left
    // as it is: the stream selects the next one at once). What was left out counts as done:
    // the journal says so before the preamble goes, so that a resume goes on from there.
    Link::Result skip_lines(const SkipEnd& end) {
        uint64_t from = sent_;
        uint64_t to = end.at;
        std::string preamble;
        if (to < p_.stream.size) {
            PlotterState state = end.state;
            state.pen = 0;
            preamble = resume_preamble(state);
        }
        if (!pass_over(from, to)) {
            return Link::Result::failed;
        }
        sent_ = to;
        floor_ = to;
        skipped_seconds_ += p_.times.at(to) - p_.times.at(from);
        drawn_ = std::max(drawn_, to);
        drawn_boundary_ = std::max(drawn_boundary_, to);
        keep_journal(true);
        tell_listener();
        std::size_t taken = 0;
        return preamble.empty() ? Link::Result::done : send_bytes(preamble, false, false, taken);
    }

    // Moves what is sent, and the read-ahead, past the stream's bytes from to without sending
    // them. False when the stream cannot be read.
    bool pass_over(uint64_t from, uint64_t to) {
        std::vector<char> data(kReadAhead);
        for (uint64_t at = from; at < to;) {
            std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(to - at, data.size()));
            long n = read_stream(p_.stream, at, data.data(), want);
            if (n <= 0) {
                read_failed_ = true;
                return false;
            }
            std::string_view bytes(data.data(), static_cast<std::size_t>(n));
            escapes_.advance(bytes);
            sent_scanner_.feed(bytes, at, ignored_);
            ignored_.clear();
            at += static_cast<uint64_t>(n);
        }
        std::deque<InstructionScanner::PenSelection>& pens = ahead_.pens;
        while (true) {
            while (!pens.empty() && pens.front().at < to) {
                pens.pop_front();
            }
            if (ahead_.scanned >= to) {
                return true;
            }
            ahead_.more = true;
            if (!read_ahead()) {
                read_failed_ = true;
                return false;
            }
        }
    }

    // ---- How far the plotter has drawn ----------------------------------------------

    // At a hold, the plotter has drawn all it was sent, up to an instruction boundary: the
    // journal says so at once, and waits for the disk.
    void all_drawn() {
        drawn_ = std::max(drawn_, sent_);
        drawn_boundary_ = std::max(drawn_boundary_, sent_);
        keep_journal(true);
        tell_listener();
    }

    // How far the plotter has drawn: at least floor_, up to which all is drawn or left out.
    void update_drawn() {
        uint64_t drawn = floor_;
        if (query_paced()) {
            uint64_t held = static_cast<uint64_t>(held_at_answer_);
            drawn = sent_ > floor_ + held ? sent_ - held : floor_;
        } else {
            drawn = std::min(
                sent_, p_.times.drawn_after(model_start_ + skipped_seconds_ + seconds_plotting()));
            drawn = std::max(drawn, floor_);
        }
        drawn_ = std::max(drawn_, drawn);
        // Round down to an instruction boundary.
        char data[4096];
        while (drawn_scanned_ < drawn_) {
            std::size_t want =
                static_cast<std::size_t>(std::min<uint64_t>(drawn_ - drawn_scanned_, sizeof data));
            long n = read_stream(p_.stream, drawn_scanned_, data, want);
            if (n <= 0) {
                break;
            }
            drawn_scanner_.feed(std::string_view(data, static_cast<std::size_t>(n)), drawn_scanned_,
                                ignored_);
            ignored_.clear();
            drawn_scanned_ += static_cast<uint64_t>(n);
        }
        drawn_boundary_ = std::max<uint64_t>(floor_, drawn_scanner_.last_boundary());
    }

    // Hands the journal's new entry to its keeper at most every quarter second, or writes it
    // now and waits for the disk (at the plot's end). A failure is said once: the plot goes on, but
    // no longer names it for a resume.
    void keep_journal(bool now) {
        if (p_.journal.empty()) {
            return;
        }
        double t = now_seconds();
        if (!now && t - last_journal_ < kJournalInterval) {
            return;
        }
        last_journal_ = t;
        JournalEntry entry{p_.stream.size, p_.stream.hash, drawn_boundary_, skipped_};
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
            say(zmf::Severity::warning, "rdglsend: warning: cannot write the journal '" +
                                            p_.journal + "': " + std::strerror(*failure) + "\n");
        }
        journal_ok_ = journal_ok_ && !failure;
    }

    // ---- Progress ----------------------------------------------------------------------

    void note_progress() {
        if (!query_paced()) {
            update_drawn();
        }
        keep_journal(false);
        show_progress(false);
        tell_listener();
    }

    void tell_listener() {
        if (p_.listener == nullptr) {
            return;
        }
        bool done = drawn_ >= p_.stream.size;
        p_.listener->progress({.sent = sent_,
                               .drawn = drawn_boundary_,
                               .total = p_.stream.size,
                               .pen = pen_,
                               .remaining_seconds = done ? 0 : time_left(),
                               .percent = done ? 100.0 : share_drawn()});
    }

    // The share of the plotting time that the plotter has drawn, 0 to 100: what a person
    // waits for, which bytes are not (a fill's rings take far longer than its few bytes).
    double share_drawn() const { return share_at(drawn_); }

    double share_at(uint64_t offset) const {
        double total = p_.times.total();
        if (!(total > 0)) {
            return p_.stream.size == 0
                       ? 100.0
                       : 100.0 * static_cast<double>(offset) / static_cast<double>(p_.stream.size);
        }
        return std::clamp(100.0 * p_.times.at(offset) / total, 0.0, 100.0);
    }

    // The seconds since the plot began, the holds left out.
    double seconds_plotting() const { return now_seconds() - started_ - held_; }

    // The plotting time left: the time model's, from what the plotter has drawn, scaled by
    // how fast this plotter has really drawn so far (the model's seconds of what it drew
    // against the seconds it took, holds left out), once it has drawn for a second.
    // Under the line-rate pacings, where what is drawn is itself the model's estimate, the
    // scale stays 1.
    double time_left() const {
        double model_left = std::max(0.0, p_.times.total() - p_.times.at(drawn_));
        double modelled = p_.times.at(drawn_) - model_start_ - skipped_seconds_;
        double taken = seconds_plotting();
        if (!query_paced() || taken < kSecondsBeforeMeasuredRate || !(modelled > 0)) {
            return model_left;
        }
        return model_left * std::clamp(taken / modelled, 0.01, 100.0);
    }

    void show_progress(bool done) {
        if (!progress_lines_ && !progress_terminal_) {
            return;
        }
        uint64_t total = p_.stream.size;
        int percent = done ? 100 : static_cast<int>(share_drawn());
        if (!done) {
            percent = std::min(percent, 99);  // 100% once the plotter has it all
        }
        double t = now_seconds();
        if (progress_lines_ && percent == last_percent_ && !done) {
            return;
        }
        if (progress_terminal_ && t - last_shown_ < 0.2 && !done) {
            return;
        }
        last_percent_ = percent;
        last_shown_ = t;
        double left = time_left();
        char line[160];
        // The pen in hand; none before the first and after the last is put away.
        std::string pen = pen_ > 0 ? "  pen " + std::to_string(pen_) : std::string();
        std::snprintf(line, sizeof line,
                      "rdglsend: %3d%%  %" PRIu64 "/%" PRIu64 " bytes%s  %s left", percent, sent_,
                      total, pen.c_str(), minutes_and_seconds(done ? 0 : left).c_str());
        std::string text = progress_terminal_ ? "\r" : "";
        text += line;
        text += progress_terminal_ ? "\x1b[K" : "\n";
        if (progress_terminal_ && done) {
            text += "\n";
        }
        p_.messages.progress(percent, text);
    }

    // ---- Endings -----------------------------------------------------------------------

    void say(zmf::Severity severity, const std::string& text) {
        if (severity == zmf::Severity::error) {
            last_error_ = text;
        }
        p_.messages.say(severity, text);
    }

    std::string resume_hint() const {
        return p_.journal.empty() || !journal_ok_ || !p_.names_resume
                   ? ""
                   : "; to go on from there: " + p_.resume_command;
    }

    // How far the plotter got, for a plot that stopped.
    std::string drawn_so_far() const {
        return std::to_string(drawn_boundary_) + " of " + std::to_string(p_.stream.size) +
               " bytes drawn";
    }

    // Clears what the plotter still holds, ends the instruction it may be inside, and lifts
    // the pen off the paper.
    void abort_plot(bool lift_pen) {
        if (p_.port.kind == DeviceKind::serial) {
            p_.link.flush_output();
            if (escapes_.clean()) {
                p_.link.write_last(words::kAbort);
            }
        }
        if (lift_pen) {
            std::string last(sent_scanner_.terminator());
            p_.link.write_last(last + std::string(words::kPenUp) + std::string(words::kEnd));
        }
    }

    SendOutcome end_with(Link::Result r) {
        if (progress_terminal_) {
            say(zmf::Severity::info, "\n");
        }
        if (r == Link::Result::stopped && hung_up_) {
            abort_plot(true);
            keep_journal(true);
            say(zmf::Severity::error,
                "rdglsend: the terminal asking for the pens has gone; the plot is stopped, " +
                    drawn_so_far() + resume_hint() + "\n");
            return {1, Ending::hung_up, last_error_};
        }
        if (r == Link::Result::stopped) {
            abort_plot(true);
            keep_journal(true);
            if (!p_.link.stops_on_signals() || zmf::stop_signal.load() == 0) {
                say(zmf::Severity::error, "rdglsend: stopped, " + drawn_so_far() + "\n");
                return {zmf::kExitFailure, Ending::stopped, last_error_};
            }
            int s = zmf::stop_signal.load();
            std::string by = s == SIGINT ? std::string("Ctrl-C")
                                         : "signal " + std::to_string(s) + " (" +
                                               std::string(strsignal(s)) + ")";
            say(zmf::Severity::error,
                "rdglsend: stopped by " + by + ", " + drawn_so_far() + resume_hint() + "\n");
            return {zmf::kExitSignalled + s, Ending::stopped, last_error_};
        }
        if (r == Link::Result::stalled) {
            abort_plot(false);
            keep_journal(true);
            say(zmf::Severity::error,
                "rdglsend: the plotter has taken nothing for " + seconds_text(p_.options.timeout) +
                    " s; check the paper lever, the pen, the cable and the --handshake setting" +
                    resume_hint() + "\n");
            return {1, Ending::stalled, last_error_};
        }
        keep_journal(true);
        if (p_.link.gone()) {
            say(zmf::Severity::error,
                "rdglsend: the port '" + p_.port.path +
                    "' has gone (an adapter unplugged, or the line hung up); plug it in again" +
                    resume_hint() + "\n");
            return {1, Ending::device_gone, last_error_};
        }
        if (!answer_failed_) {
            say(zmf::Severity::error, "rdglsend: cannot write to the device\n");
        }
        return {1, Ending::failed, last_error_};
    }

    SendOutcome read_failed() {
        keep_journal(true);
        say(zmf::Severity::error, "rdglsend: cannot read the stream\n");
        return {1, Ending::failed, last_error_};
    }

    Plot& p_;
    std::string last_error_;  // the last failure said
    uint64_t sent_ = 0;
    uint64_t drawn_ = 0;
    uint64_t drawn_boundary_ = 0;
    uint64_t drawn_scanned_ = 0;
    ReadAhead ahead_;
    InstructionScanner drawn_scanner_;
    InstructionScanner sent_scanner_;
    std::vector<InstructionScanner::PenSelection> ignored_;
    EscapeTracker escapes_;
    // Query pacing: the buffer's size, what the last answer still allows, and what the
    // answers tell of how fast the plotter draws.
    long buffer_size_ = 1;
    long credit_ = 0;
    long held_at_answer_ = 0;
    long sent_since_answer_ = 0;
    double answered_at_ = 0;
    double rate_ = 0;
    double next_wait_ = 0.01;
    int answers_ = 0;
    double last_progress_ = 0;
    int pen_ = 0;
    // The pens whose lines are left out from here on, and every pen whose lines were.
    std::vector<int> skipped_;
    std::vector<int> skipped_ever_;
    std::optional<SkipEnd> skip_to_;  // where the answer to a pen change has skipped to
    uint64_t floor_ = 0;              // up to here the stream is drawn or left out
    double skipped_seconds_ = 0;      // the plotting time of the lines left out
    bool hung_up_ = false;
    std::optional<long> plotter_error_;  // what the plotter reported to ESC . E
    bool read_failed_ = false;
    bool answer_failed_ = false;
    bool pause_cut_ = false;  // send_bytes stopped early for a pause
    JournalKeeper journal_;
    bool journal_ok_ = true;
    double started_ = 0;
    double model_start_ = 0;
    double held_ = 0;
    double bytes_per_second_ = 960;
    std::size_t chunk_ = kLineChunk;
    bool progress_lines_ = false;
    bool progress_terminal_ = false;
    int last_percent_ = -1;
    double last_shown_ = 0;
    double last_journal_ = 0;
};

}  // namespace

std::string done_words(const PlotSummary& s, const PenColours& colours) {
    std::string words = "all drawn";
    for (std::size_t i = 0; i < s.skipped_pens.size(); ++i) {
        int pen = s.skipped_pens[i];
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
        words += "; the rest from " + std::to_string(static_cast<int>(*s.resumed_at_percent)) +
                 " % in " + took;
    } else {
        words += ", " + took;
    }
    if (s.held_seconds >= 0.5) {
        words += " (besides " + rdgl::minutes_and_seconds(s.held_seconds) + " on hold)";
    }
    return words;
}

SendOutcome send_plot(Plot& plot) {
    Sending sending(plot);
    SendOutcome outcome = sending.run();
    outcome.summary = sending.summary();
    return outcome;
}

}  // namespace rdgl::send
