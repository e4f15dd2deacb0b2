// The stream read ahead of what is sent.
#include "send/read_ahead.hpp"

#include <algorithm>
#include <string_view>

namespace rdgl::send {

ReadAhead::ReadAhead(const StreamFile& stream, uint64_t start)
    : stream_(stream), scanned_(start), block_(kBlock) {}

bool ReadAhead::fill(uint64_t sent) {
    while (scanned_ < stream_.size && (more_ || (scanned_ - sent < kBlock && pens_.empty()))) {
        long n = read_stream(stream_, scanned_, block_.data(), block_.size());
        if (n <= 0) {
            return false;
        }
        found_.clear();
        scanner_.feed(std::string_view(block_.data(), static_cast<std::size_t>(n)), scanned_,
                      found_);
        pens_.insert(pens_.end(), found_.begin(), found_.end());
        scanned_ += static_cast<uint64_t>(n);
        more_ = false;
    }
    return true;
}

uint64_t ReadAhead::sendable_end(uint64_t sent) const {
    if (!pens_.empty()) {
        return pens_.front().at;
    }
    if (scanned_ < stream_.size && scanner_.pen_selection_open()) {
        return std::max(sent, *scanner_.open_instruction());
    }
    return scanned_;
}

bool ReadAhead::step_past_what_holds_up(uint64_t sent) {
    if (scanned_ < stream_.size) {
        more_ = true;
        return true;
    }
    if (!pens_.empty() && pens_.front().at > sent) {
        pens_.pop_front();
        return true;
    }
    return false;
}

bool ReadAhead::pass_to(uint64_t to, uint64_t sent) {
    while (true) {
        while (!pens_.empty() && pens_.front().at < to) {
            pens_.pop_front();
        }
        if (scanned_ >= to) {
            return true;
        }
        more_ = true;
        if (!fill(sent)) {
            return false;
        }
    }
}

}  // namespace rdgl::send
