// Query pacing.
#include "send/query_pacer.hpp"

#include <algorithm>

#include "rdgl/words.hpp"

namespace zmf::send {

namespace {

// The ESC . O bit of an empty buffer.
constexpr long kBufferEmpty = 8;

}  // namespace

// The size is at least 1, so a credit of 0 never passes for an empty buffer in allow. A negative
// first_free means no answer yet: credit_ stays 0 and allow has to ask before it sends on credit.
QueryPacer::QueryPacer(const PacerSetup& setup)
    : link_(setup.link),
      options_(setup.options),
      messages_(setup.messages),
      answered_(setup.answered),
      buffer_size_(std::max<long>(1, setup.buffer_size)),
      last_progress_(now_seconds()) {
    if (setup.first_free >= 0) {
        take_free_answer(setup.first_free);
    }
}

// Loops until a cut fits the credit, asking for more room in between. Done with n at 0 means that
// the caller has to bring more bytes first.
Link::Result QueryPacer::allow(const Pending& pending, std::size_t& n) {
    while (true) {
        if (link_.stopping()) {
            return Link::Result::stopped;
        }
        std::size_t room = static_cast<std::size_t>(std::max<long>(0, credit_));
        n = pending.cut(room, false);
        if (n > 0) {
            return Link::Result::done;
        }
        // Answers are capped at the buffer's size, so waiting longer could never give more credit
        // than this.
        if (credit_ >= buffer_size_) {
            // Even an empty buffer cannot take the next pair or sequence whole; it goes as
            // it is, and nothing after it until the plotter has made room again.
            n = pending.shortest_clean();
            if (n == 0) {
                n = pending.cut(room, true);
            }
            return Link::Result::done;
        }
        std::size_t wanted = pending.from_stream() ? pending.shortest_clean() : 1;
        if (wanted == 0 && !pending.ends_stream()) {
            return Link::Result::done;  // the pair goes on beyond these bytes
        }
        Link::Result r = renew_credit(std::max<std::size_t>(1, wanted), pending.stream_left());
        if (r != Link::Result::done) {
            return r;
        }
    }
}

Link::Result QueryPacer::wrote(std::size_t n) {
    // A sequence sent whole may exceed the credit: 1500 bytes on a credit of 1024 leave 0, not
    // -476. sent_since_answer_ still counts all 1500, which keeps the drawn count right.
    credit_ = std::max<long>(0, credit_ - static_cast<long>(n));
    sent_since_answer_ += static_cast<long>(n);
    last_progress_ = now_seconds();
    return Link::Result::done;
}

Link::Result QueryPacer::renew_credit(std::size_t wanted, uint64_t stream_left) {
    // Aims for three quarters of the buffer, or the rest of the stream if that is less, but at
    // least wanted and at most the whole buffer. With 1024 bytes of buffer and 5000 left the
    // target is 768.
    double target = std::min<double>(static_cast<double>(buffer_size_) * 3 / 4,
                                     static_cast<double>(stream_left));
    target =
        std::min(std::max(target, static_cast<double>(wanted)), static_cast<double>(buffer_size_));
    double wait = next_wait_;
    if (rate_ > 0) {
        // Guesses the room by now from the last answer and the rate. Just after an answer of 168,
        // at 2000 bytes a second, a target of 768 is (768 - 168) / 2000 = 0.3 s away.
        double room_now = static_cast<double>(credit_) + rate_ * (now_seconds() - answered_at_);
        wait = std::clamp((target - room_now) / rate_, 0.002, 0.5);
    }
    if (!link_.pause(wait)) {
        return Link::Result::stopped;
    }
    Link::Result r = ask_free_space();
    if (r != Link::Result::done) {
        return r;
    }
    // Writing, drawing and went_on each move last_progress_, so only a time without any of them
    // counts as a stall.
    if (now_seconds() - last_progress_ > options_.timeout) {
        return Link::Result::stalled;
    }
    return Link::Result::done;
}

Link::Result QueryPacer::ask_free_space() {
    Link::NumberAnswer free = link_.ask_number(rdgl::words::kAskFreeSpace, options_.reply_timeout);
    if (free.kind == Link::NumberAnswer::Kind::not_a_number) {
        messages_.say(zmf::io::Severity::error,
                      "rdglsend: the plotter answered '" + free.text + "' to ESC . B\n");
        answer_failed_ = true;
        return Link::Result::failed;
    }
    // Checked before silence is judged, so that a stop is not taken for a lost port.
    if (link_.stopping()) {
        return Link::Result::stopped;
    }
    if (free.kind == Link::NumberAnswer::Kind::none && link_.gone()) {
        return Link::Result::failed;  // said as the port gone, not waited for
    }
    if (free.kind == Link::NumberAnswer::Kind::number) {
        take_free_answer(free.value);
    } else {
        // Silence is no failure here: the wait doubles up to half a second, and the callers'
        // timeout decides when to give up.
        next_wait_ = std::min(next_wait_ * 2, 0.5);
    }
    return Link::Result::done;
}

// A free-space answer, capped at the buffer's size: what may be sent, how far the plotter has
// drawn, and how fast it draws.
void QueryPacer::take_free_answer(long answered) {
    long free = std::clamp<long>(answered, 0, buffer_size_);
    long held = buffer_size_ - free;
    double t = now_seconds();
    // The first answer has nothing to be compared with and only sets the baseline.
    if (answers_ > 0) {
        // With 600 bytes held before, 400 sent since and 700 held now, 300 were drawn; over 0.25 s
        // that is a sample of 1200 bytes a second.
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
    // Both counts change together, or the bytes sent before this answer would be counted again at
    // the next. answered_ runs last, so that it finds held() up to date.
    held_at_answer_ = held;
    sent_since_answer_ = 0;
    answered_at_ = t;
    credit_ = free;
    answered_();
}

Link::Result QueryPacer::wait_until_drawn(std::optional<double>) {
    last_progress_ = now_seconds();
    while (true) {
        double wait = next_wait_;
        if (rate_ > 0) {
            double held_now = static_cast<double>(held_at_answer_ + sent_since_answer_) -
                              rate_ * (now_seconds() - answered_at_);
            // An estimate already past empty comes out negative and is raised to 0.01 s, so the
            // plotter is not asked without a break.
            wait = std::clamp(held_now / rate_, 0.01, 0.5);
        }
        if (!link_.pause(wait)) {
            return Link::Result::stopped;
        }
        long held_before = held_at_answer_;
        Link::Result r = ask_free_space();
        if (r != Link::Result::done) {
            return r;
        }
        // The status is asked only when the held count has not moved since the last query, which
        // spares the line a second question while the plotter still draws.
        if (held_at_answer_ == 0 || (held_at_answer_ == held_before && says_empty())) {
            break;
        }
        if (now_seconds() - last_progress_ > options_.timeout) {
            return Link::Result::stalled;
        }
    }
    // A plotter whose free space stops at 1000 of 1024 would otherwise be reported as holding 24
    // bytes for good.
    held_at_answer_ = 0;
    return Link::Result::done;
}

// No answer, or one that is no number, counts as not empty, so the wait goes on.
bool QueryPacer::says_empty() {
    Link::NumberAnswer status = link_.ask_number(rdgl::words::kAskStatus, options_.reply_timeout);
    return status.kind == Link::NumberAnswer::Kind::number && (status.value & kBufferEmpty) != 0;
}

}  // namespace zmf::send
