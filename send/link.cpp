// Talking with the plotter over its line.
#include "send/link.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "units/number_text.hpp"

namespace zmf::send {

// Moves bytes to and from the plotter over a channel whose reads and writes return at once, so the
// waiting happens here, in short slices between which most loops look for a stop. Writing, asking
// and waiting for a byte share one pattern: try the channel, act on what it took or gave, and only
// when nothing moved check the deadline and wait. A query first clears stale input, then goes out
// through write, and its answer is gathered up to a carriage return. Failures met on these paths
// go to note_failure, which remembers that the port has gone.
double now_seconds() {
    using namespace std::chrono;
    // The steady clock does not follow changes to the time of day, so deadlines cannot jump. Its
    // zero point means nothing by itself; only differences and sums of these values do.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string seconds_text(double seconds) {
    // %g keeps six significant digits and drops trailing zeros, so 2.50 gives "2.5" and a million
    // gives "1e+06"; any such text fits in 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

Link::Link(zmf::io::ByteChannel& channel, zmf::io::SerialPort* line)
    : channel_(channel), line_(line) {
    // The loops below keep their own deadlines; a read or write that blocked would hold them past
    // a timeout or a stop.
    channel_.return_at_once();
}

void Link::wait_ready(zmf::io::Ready ready, double until) {
    double left = until - now_seconds();
    if (left <= 0) {
        return;
    }
    // The cast cuts off fractions, so 1 is added: 0.0004 s left becomes 1 instead of 0, which
    // would make the caller's loop spin until the deadline.
    int slice = static_cast<int>(left * 1000) + 1;
    // With 2 s left the slice is 2001 and is cut to 50, so this may return long before the
    // deadline. Callers must loop and try the channel again.
    channel_.wait(ready, slice < 50 ? slice : 50);
}

void Link::note_failure(const zmf::io::Status& failure) {
    if (failure.fault() == zmf::io::Fault::gone) {
        // Set here and not cleared again: once gone, the port counts as gone for the life of the
        // link.
        gone_ = true;
    }
}

zmf::io::Result<std::size_t> Link::output_waiting() {
    if (line_ == nullptr) {
        return zmf::io::Status::failure("no serial line");
    }
    zmf::io::Result<std::size_t> waiting = line_->output_waiting();
    if (!waiting.ok()) {
        note_failure(waiting.status());
    }
    return waiting;
}

void Link::flush_output() {
    if (line_ != nullptr) {
        line_->flush_output();
    }
}

Link::Result Link::write(std::string_view bytes, double stall_seconds) {
    // The stall limit runs from the last byte taken, not from the start, so a long plot on a slow
    // line may take far longer than stall_seconds.
    double last_progress = now_seconds();
    while (!bytes.empty()) {
        if (stopping()) {
            return Result::stopped;
        }
        zmf::io::Result<std::size_t> n = channel_.write_some(bytes);
        if (!n.ok()) {
            note_failure(n.status());
            return Result::failed;
        }
        if (n.value() > 0) {
            // The channel may take only part; the view shrinks to the rest and the next round
            // tries at once, without waiting.
            bytes.remove_prefix(n.value());
            last_progress = now_seconds();
            continue;
        }
        // With a limit of 30, bytes taken at second 100 allow silence until 130; if more go at
        // 129, the limit moves to 159.
        if (now_seconds() - last_progress > stall_seconds) {
            return Result::stalled;
        }
        wait_ready(zmf::io::Ready::to_write, now_seconds() + 0.05);
    }
    return Result::done;
}

void Link::write_last(std::string_view bytes) {
    // One second for the whole text, whatever progress is made, unlike write. No stop is looked
    // at, since this runs after one, and a failure just ends the attempt.
    double until = now_seconds() + 1;
    while (!bytes.empty() && now_seconds() < until) {
        zmf::io::Result<std::size_t> n = channel_.write_some(bytes);
        if (!n.ok()) {
            return;
        }
        if (n.value() > 0) {
            bytes.remove_prefix(n.value());
        } else {
            wait_ready(zmf::io::Ready::to_write, now_seconds() + 0.05);
        }
    }
}

void Link::drop_pending_input() {
    char junk[256];
    // Ends at the first read that brings nothing, which works because reads do not wait for input.
    while (true) {
        zmf::io::Result<zmf::io::ReadSome> got = channel_.read_some(junk, sizeof junk);
        if (!got.ok() || got->bytes == 0) {
            return;
        }
    }
}

void Link::drop_until_quiet(double quiet_seconds) {
    // A plotter that chatters on is given up after ten quiet periods.
    double give_up = now_seconds() + 10 * quiet_seconds;
    // This deadline moves on with each byte that arrives while give_up stays fixed. With a quiet
    // period of 2 s, a silent line ends the loop after 2 s and a chattering one after 20 s.
    double quiet_until = now_seconds() + quiet_seconds;
    char junk[256];
    while (!stopping() && now_seconds() < quiet_until && now_seconds() < give_up) {
        zmf::io::Result<zmf::io::ReadSome> got = channel_.read_some(junk, sizeof junk);
        if (!got.ok()) {
            return;
        }
        if (got->bytes > 0) {
            quiet_until = now_seconds() + quiet_seconds;
            continue;
        }
        // Waiting for the nearer deadline keeps a late burst from carrying the wait past give_up.
        wait_ready(zmf::io::Ready::to_read, quiet_until < give_up ? quiet_until : give_up);
    }
}

std::optional<std::string> Link::ask(std::string_view query, double timeout) {
    // Bytes left from before the query would otherwise be read as the start of its answer.
    drop_pending_input();
    if (write(query, timeout) != Result::done) {
        return std::nullopt;
    }
    // The answer's time starts once the query is out, so the whole call can outlast timeout, more
    // so when drop_until_quiet follows.
    double until = now_seconds() + timeout;
    std::string answer;
    while (!stopping()) {
        char c = 0;
        // Reading one byte at a time leaves whatever follows the carriage return in the channel.
        zmf::io::Result<zmf::io::ReadSome> got = channel_.read_some(&c, 1);
        if (got.ok() && got->bytes == 1) {
            if (c == '\r') {
                return answer;
            }
            // Line feeds are skipped, so one trailing an earlier answer does no harm. Past 256
            // characters the rest is dropped, but reading goes on to the carriage return.
            if (c != '\n' && answer.size() < 256) {
                answer.push_back(c);
            }
            continue;
        }
        if (!got.ok()) {
            note_failure(got.status());
            return std::nullopt;
        }
        if (now_seconds() >= until) {
            drop_until_quiet(timeout);
            return std::nullopt;
        }
        wait_ready(zmf::io::Ready::to_read, until);
    }
    return std::nullopt;
}

Link::NumberAnswer Link::ask_number(std::string_view query, double timeout) {
    NumberAnswer result;
    std::optional<std::string> answer = ask(query, timeout);
    if (!answer) {
        return result;
    }
    result.text = *answer;
    std::string_view text = *answer;
    // Only the view is trimmed; result.text keeps the spaces, so a message can show the answer as
    // it came.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // A count of bytes: digits ("-0" reads as 0).
    std::optional<long> value = zmf::units::read_whole<long>(text, {.lowest = 0, .minus = true});
    if (!value) {
        result.kind = NumberAnswer::Kind::not_a_number;
        return result;
    }
    result.kind = NumberAnswer::Kind::number;
    result.value = *value;
    return result;
}

Link::Wait Link::wait_for(char byte, double timeout) {
    double until = now_seconds() + timeout;
    while (!stopping()) {
        char c = 0;
        zmf::io::Result<zmf::io::ReadSome> got = channel_.read_some(&c, 1);
        if (got.ok() && got->bytes == 1) {
            if (c == byte) {
                return Wait::found;
            }
            continue;
        }
        if (!got.ok()) {
            note_failure(got.status());
            return Wait::closed;
        }
        // No bytes can mean nothing yet or the end of input; without this test an ended input
        // would be waited on until the timeout.
        if (got->at_end) {
            return Wait::closed;
        }
        if (now_seconds() >= until) {
            return Wait::timed_out;
        }
        wait_ready(zmf::io::Ready::to_read, until);
    }
    return Wait::stopped;
}

bool Link::pause(double seconds) const {
    double until = now_seconds() + seconds;
    while (!stopping()) {
        double left = until - now_seconds();
        if (left <= 0) {
            return true;
        }
        // Sleeps at most 0.05 s, or 50000 microseconds, at a time, so a stop is seen soon even in
        // a long pause.
        usleep(static_cast<useconds_t>((left < 0.05 ? left : 0.05) * 1e6));
    }
    return false;
}

}  // namespace zmf::send
