// Sending a plot.
//
// The stream is read ahead of what is sent, through an instruction scanner, so that a run of
// bytes never ends inside an instruction that could select a new pen: with --pen-change the
// plot holds just before such an instruction, until the plotter has drawn all it was sent and
// the user has put the pen in. Each run goes out paced by the handshake:
//   query    asks ESC . B for the free space and never sends more than that;
//   enqack   sends each block after the plotter's ACK to an ENQ;
//   xonxoff, rtscts, none  send chunks of at most baud/100 bytes at the line rate, so that a
//            DC3 (or CTS) stops the flow within one chunk even where a driver reacts late;
//   a printer port or a file takes the bytes as the kernel paces them.
// How far the plotter has drawn is exact under query pacing (bytes sent less what it still
// holds) and the plotter model's estimate otherwise; the journal keeps it, rounded down to an
// instruction boundary.
#include "send/sender.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "send/journal.hpp"

namespace rdgl::send {

namespace {

constexpr std::string_view kFreeSpace = "\x1b.B";
constexpr std::string_view kStatus = "\x1b.O";
constexpr std::string_view kAbort = "\x1b.K";
constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';
constexpr std::size_t kReadAhead = 1 << 16;
constexpr double kJournalInterval = 0.25;

std::string minutes_and_seconds(double seconds) {
    long whole = seconds > 0 && seconds < 1e12 ? std::lround(seconds) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    return text;
}

class Sending {
  public:
    explicit Sending(Plot& plot) : p_(plot) {
        sent_ = plot.start;
        drawn_ = plot.start;
        drawn_scanned_ = plot.start;
        pen_ = plot.pen_at_start;
        pen_seen_ = pen_ > 0;
        started_ = now_seconds();
        model_start_ = plot.times.at(plot.start);
        bytes_per_second_ = line_rate();
        chunk_ = static_cast<std::size_t>(std::max<long>(1, p_.options.baud / 100));
        progress_lines_ = p_.options.progress == ProgressStyle::lines;
        progress_terminal_ = p_.options.progress == ProgressStyle::automatic && isatty(2) == 1;
    }

    int run() {
        if (!p_.preamble.empty()) {
            Link::Result r = send_bytes(p_.preamble, false);
            if (r != Link::Result::done) {
                return end_with(r);
            }
        }
        InstructionScanner scanner;
        std::deque<InstructionScanner::PenSelection> pens;
        std::vector<InstructionScanner::PenSelection> found;
        uint64_t scanned = p_.start;
        std::vector<char> block(kReadAhead);
        bool read_more = false;
        while (sent_ < p_.stream.size) {
            // Read ahead: up to a pen selection still to come, or a block beyond what is sent,
            // or further where a pen selection being read holds the sending up.
            while (scanned < p_.stream.size &&
                   (read_more || (scanned - sent_ < kReadAhead && pens.empty()))) {
                long n = read_stream(p_.stream, scanned, block.data(), block.size());
                if (n <= 0) {
                    say("rdglsend: cannot read the stream\n");
                    return finish_failed();
                }
                found.clear();
                scanner.feed(std::string_view(block.data(), static_cast<std::size_t>(n)), scanned,
                             found);
                pens.insert(pens.end(), found.begin(), found.end());
                scanned += static_cast<uint64_t>(n);
                read_more = false;
            }
            while (!pens.empty() && pens.front().at < sent_) {
                take_pen(pens.front().pen);
                pens.pop_front();
            }
            if (!pens.empty() && pens.front().at == sent_) {
                if (holds_for(pens.front().pen)) {
                    Link::Result r = change_pen(pens.front().pen);
                    if (r != Link::Result::done) {
                        return end_with(r);
                    }
                }
                take_pen(pens.front().pen);
                pens.pop_front();
            }
            // What may go out now: up to the next pen selection, and never into one that is
            // still being read.
            uint64_t end = scanned;
            if (!pens.empty()) {
                end = pens.front().at;
            } else if (scanned < p_.stream.size && scanner.pen_selection_open()) {
                end = std::max(sent_, *scanner.open_instruction());
            }
            if (end > sent_) {
                Link::Result r = send_stream(sent_, end);
                if (r != Link::Result::done) {
                    return end_with(r);
                }
            } else if (pens.empty() || pens.front().at > sent_) {
                read_more = true;
            }
        }
        Link::Result r = wait_until_drawn(true);
        if (r != Link::Result::done) {
            return end_with(r);
        }
        drawn_ = p_.stream.size;
        drawn_boundary_ = p_.stream.size;
        keep_journal(true);
        show_progress(true);
        return 0;
    }

  private:
    // ---- Pacing ----------------------------------------------------------------------

    double line_rate() const {
        int bits = 1 + p_.options.data_bits + (p_.options.parity == Parity::none ? 0 : 1) +
                   p_.options.stop_bits;
        return static_cast<double>(p_.options.baud) / bits;
    }

    Link::Result send_stream(uint64_t from, uint64_t to) {
        std::vector<char> data(kReadAhead);
        while (from < to) {
            std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(to - from, data.size()));
            long n = read_stream(p_.stream, from, data.data(), want);
            if (n <= 0) {
                say("rdglsend: cannot read the stream\n");
                return Link::Result::failed;
            }
            Link::Result r =
                send_bytes(std::string_view(data.data(), static_cast<std::size_t>(n)), true);
            if (r != Link::Result::done) {
                return r;
            }
            from += static_cast<uint64_t>(n);
        }
        return Link::Result::done;
    }

    // Sends bytes of the stream (from_stream) or the sender's own, as the handshake allows.
    Link::Result send_bytes(std::string_view bytes, bool from_stream) {
        while (!bytes.empty()) {
            std::size_t n = bytes.size();
            Link::Result r = Link::Result::done;
            if (p_.port.kind != DeviceKind::serial) {
                // Pieces of at most a hundredth of the stream, so that progress shows each
                // whole percent.
                std::size_t piece = static_cast<std::size_t>(
                    std::clamp<uint64_t>(p_.stream.size / 100, 512, kReadAhead));
                n = std::min(n, piece);
                r = p_.link.write(bytes.substr(0, n), p_.options.timeout);
            } else if (p_.handshake == Handshake::query) {
                r = send_by_query(bytes, n);
            } else if (p_.handshake == Handshake::enqack) {
                n = std::min<std::size_t>(n, static_cast<std::size_t>(p_.options.block));
                r = send_block(bytes.substr(0, n));
            } else {
                n = std::min(n, chunk_);
                r = send_at_line_rate(bytes.substr(0, n));
            }
            if (r != Link::Result::done) {
                return r;
            }
            bytes.remove_prefix(n);
            if (from_stream) {
                sent_ += n;
            }
            in_flight_ += static_cast<long>(n);
            note_progress();
        }
        return Link::Result::done;
    }

    // Asks for the free space until there is some, then sends at most that much (n).
    Link::Result send_by_query(std::string_view bytes, std::size_t& n) {
        double waiting_since = now_seconds();
        while (true) {
            if (stop_signal != 0) {
                return Link::Result::stopped;
            }
            std::optional<long> free = p_.link.ask_number(kFreeSpace, p_.options.reply_timeout);
            if (free) {
                in_flight_ = std::max<long>(0, p_.buffer_size - *free);
                update_drawn();
                if (*free > 0) {
                    n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(*free));
                    return p_.link.write(bytes.substr(0, n), p_.options.timeout);
                }
            }
            if (now_seconds() - waiting_since > p_.options.timeout) {
                return Link::Result::stalled;
            }
            if (!Link::pause(0.01)) {
                return Link::Result::stopped;
            }
        }
    }

    Link::Result send_block(std::string_view block) {
        Link::Result r = p_.link.write(std::string_view(&kEnq, 1), p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        if (!p_.link.wait_for(kAck, p_.options.timeout)) {
            return stop_signal != 0 ? Link::Result::stopped : Link::Result::stalled;
        }
        return p_.link.write(block, p_.options.timeout);
    }

    // A chunk takes its line time on the wire once it has left, however long the write
    // waited for the flow control: the next one follows only after it.
    Link::Result send_at_line_rate(std::string_view chunk) {
        Link::Result r = p_.link.write(chunk, p_.options.timeout);
        if (r != Link::Result::done) {
            return r;
        }
        double line_time = static_cast<double>(chunk.size()) / bytes_per_second_;
        if (!Link::pause(line_time)) {
            return Link::Result::stopped;
        }
        return Link::Result::done;
    }

    // At the end, and before a pen change: until the plotter has drawn all it was sent.
    Link::Result wait_until_drawn(bool at_end) {
        if (p_.port.kind != DeviceKind::serial) {
            return Link::Result::done;
        }
        if (p_.handshake == Handshake::query) {
            double last_change = now_seconds();
            long last_free = -1;
            while (true) {
                std::optional<long> status = p_.link.ask_number(kStatus, p_.options.reply_timeout);
                std::optional<long> free = p_.link.ask_number(kFreeSpace, p_.options.reply_timeout);
                if (free) {
                    in_flight_ = std::max<long>(0, p_.buffer_size - *free);
                    update_drawn();
                    note_progress();
                    if (*free != last_free) {
                        last_free = *free;
                        last_change = now_seconds();
                    }
                }
                if ((status && (*status & 8) != 0) || (free && *free >= p_.buffer_size)) {
                    in_flight_ = 0;
                    return Link::Result::done;
                }
                if (now_seconds() - last_change > p_.options.timeout) {
                    return Link::Result::stalled;
                }
                if (!Link::pause(0.05)) {
                    return Link::Result::stopped;
                }
            }
        }
        // The line first, then (before a pen change) the time the model gives the plotter.
        double until = now_seconds() + p_.options.timeout;
        int queued = 0;
        while (ioctl(p_.port.fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            if (now_seconds() > until) {
                return Link::Result::stalled;
            }
            if (!Link::pause(0.01)) {
                return Link::Result::stopped;
            }
        }
        if (!at_end) {
            double model_left =
                (p_.times.at(sent_) - model_start_) - (now_seconds() - started_) + held_;
            if (model_left > 0 && !Link::pause(model_left)) {
                return Link::Result::stopped;
            }
        }
        return Link::Result::done;
    }

    // ---- Pens --------------------------------------------------------------------------

    bool holds_for(int pen) const {
        return p_.terminal >= 0 && pen > 0 && pen != pen_ && pen_seen_;
    }

    void take_pen(int pen) {
        pen_ = pen;
        if (pen > 0) {
            pen_seen_ = true;
        }
    }

    Link::Result change_pen(int pen) {
        Link::Result r = wait_until_drawn(false);
        if (r != Link::Result::done) {
            return r;
        }
        double asked = now_seconds();
        std::string prompt = "Put pen " + std::to_string(pen) + " in the holder, then press Enter";
        if (progress_terminal_) {
            say("\n");
        }
        std::string line = prompt + "\n";
        if (::write(p_.terminal, line.data(), line.size()) < 0) {
            return Link::Result::failed;
        }
        Link answer(p_.terminal);
        if (!answer.wait_for('\n', 365 * 86400.0)) {
            return stop_signal != 0 ? Link::Result::stopped : Link::Result::failed;
        }
        held_ += now_seconds() - asked;
        return Link::Result::done;
    }

    // ---- How far the plotter has drawn ----------------------------------------------

    void update_drawn() {
        uint64_t drawn = p_.start;
        if (p_.port.kind == DeviceKind::serial && p_.handshake == Handshake::query) {
            uint64_t held = static_cast<uint64_t>(std::max<long>(0, in_flight_));
            drawn = sent_ > p_.start + held ? sent_ - held : p_.start;
        } else {
            double elapsed = now_seconds() - started_ - held_;
            drawn = std::min(sent_, p_.times.drawn_after(model_start_ + elapsed));
            drawn = std::max(drawn, p_.start);
        }
        drawn_ = std::max(drawn_, drawn);
        // Round down to an instruction boundary.
        std::vector<InstructionScanner::PenSelection> ignored;
        char data[4096];
        while (drawn_scanned_ < drawn_) {
            std::size_t want =
                static_cast<std::size_t>(std::min<uint64_t>(drawn_ - drawn_scanned_, sizeof data));
            long n = read_stream(p_.stream, drawn_scanned_, data, want);
            if (n <= 0) {
                break;
            }
            drawn_scanner_.feed(std::string_view(data, static_cast<std::size_t>(n)), drawn_scanned_,
                                ignored);
            drawn_scanned_ += static_cast<uint64_t>(n);
        }
        drawn_boundary_ = std::max<uint64_t>(p_.start, drawn_scanner_.last_boundary());
    }

    void keep_journal(bool now) {
        if (p_.journal.empty()) {
            return;
        }
        double t = now_seconds();
        if (!now && t - last_journal_ < kJournalInterval) {
            return;
        }
        last_journal_ = t;
        write_journal(p_.journal, {p_.stream.size, p_.stream.hash, drawn_boundary_});
    }

    // ---- Progress ----------------------------------------------------------------------

    void note_progress() {
        if (p_.handshake != Handshake::query || p_.port.kind != DeviceKind::serial) {
            update_drawn();
        }
        keep_journal(false);
        show_progress(false);
    }

    void show_progress(bool done) {
        if (!progress_lines_ && !progress_terminal_) {
            return;
        }
        uint64_t total = p_.stream.size;
        int percent = total == 0 ? 100 : static_cast<int>(sent_ * 100 / total);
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
        double left = std::max(0.0, p_.times.total() - p_.times.at(drawn_));
        char line[160];
        std::snprintf(line, sizeof line,
                      "rdglsend: %3d%%  %" PRIu64 "/%" PRIu64 " bytes  pen %d  %s left", percent,
                      sent_, total, pen_, minutes_and_seconds(done ? 0 : left).c_str());
        std::string text = progress_terminal_ ? "\r" : "";
        text += line;
        text += progress_terminal_ ? "\x1b[K" : "\n";
        if (progress_terminal_ && done) {
            text += "\n";
        }
        say(text);
    }

    // ---- Endings -----------------------------------------------------------------------

    void say(const std::string& text) { p_.err.write(text); }

    int end_with(Link::Result r) {
        if (progress_terminal_) {
            say("\n");
        }
        if (r == Link::Result::stopped) {
            // Clear what the plotter still holds and lift the pen off the paper.
            if (p_.port.kind == DeviceKind::serial) {
                tcflush(p_.port.fd, TCOFLUSH);
                p_.link.write_last(kAbort);
            }
            p_.link.write_last("PU;");
            keep_journal(true);
            int s = stop_signal;
            say("rdglsend: stopped by signal " + std::to_string(s) + "\n");
            return 128 + s;
        }
        if (r == Link::Result::stalled) {
            if (p_.port.kind == DeviceKind::serial) {
                tcflush(p_.port.fd, TCOFLUSH);
                p_.link.write_last(kAbort);
            }
            keep_journal(true);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", p_.options.timeout);
            say(std::string("rdglsend: the plotter has taken nothing for ") + seconds +
                " s; check the paper lever, the pen, the cable and the --handshake setting" +
                (p_.journal.empty() ? "" : "; --resume " + p_.journal + " goes on from here") +
                "\n");
            return 1;
        }
        return finish_failed();
    }

    int finish_failed() {
        keep_journal(true);
        say("rdglsend: cannot write to the device\n");
        return 1;
    }

    Plot& p_;
    uint64_t sent_ = 0;
    uint64_t drawn_ = 0;
    uint64_t drawn_boundary_ = 0;
    uint64_t drawn_scanned_ = 0;
    InstructionScanner drawn_scanner_;
    long in_flight_ = 0;
    int pen_ = 0;
    bool pen_seen_ = false;
    double started_ = 0;
    double model_start_ = 0;
    double held_ = 0;
    double bytes_per_second_ = 960;
    std::size_t chunk_ = 96;
    bool progress_lines_ = false;
    bool progress_terminal_ = false;
    int last_percent_ = -1;
    double last_shown_ = 0;
    double last_journal_ = 0;
};

}  // namespace

int send_plot(Plot& plot) {
    Sending sending(plot);
    return sending.run();
}

}  // namespace rdgl::send
