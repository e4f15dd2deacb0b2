// The stream taken ahead of what is sent.
#include "send/read_ahead.hpp"

#include <algorithm>

namespace zmf::send {

void ReadAhead::fill(uint64_t sent) {
    const std::vector<rdgl::StreamIndex::PenSelection>& all = stream_.index.pens();
    // sent must not be beyond taken_, as the difference is unsigned. more_ forces a single block,
    // even with a selection waiting.
    while (taken_ < stream_.size && (more_ || (taken_ - sent < kBlock && pens_.empty()))) {
        taken_ = std::min<uint64_t>(stream_.size, taken_ + kBlock);
        while (next_pen_ < all.size() && all[next_pen_].at < taken_) {
            pens_.push_back(all[next_pen_++]);
        }
        more_ = false;
    }
}

bool ReadAhead::step_past_what_holds_up(uint64_t sent) {
    if (taken_ < stream_.size) {
        more_ = true;
        return true;
    }
    // Reached only with the whole stream taken. A selection exactly at sent stays queued.
    if (!pens_.empty() && pens_.front().at > sent) {
        pens_.pop_front();
        return true;
    }
    return false;
}

// A selection at to itself is kept. Each fill may queue more that lie before to, so the loop drops
// again. to must lie within the stream, where taken_ stops growing.
void ReadAhead::pass_to(uint64_t to, uint64_t sent) {
    while (true) {
        while (!pens_.empty() && pens_.front().at < to) {
            pens_.pop_front();
        }
        if (taken_ >= to) {
            return;
        }
        more_ = true;
        fill(sent);
    }
}

}  // namespace zmf::send
