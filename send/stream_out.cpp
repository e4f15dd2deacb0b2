// Sending bytes to the plotter through the pacer.
#include "send/stream_out.hpp"

#include <algorithm>
#include <optional>

namespace zmf::send {

namespace {

// The stream goes to the pacer in pieces of at most this many bytes.
constexpr uint64_t kPiece = 1 << 16;

}  // namespace

Link::Result StreamOut::send_stream(uint64_t from, uint64_t to) {
    while (from < to) {
        std::string_view piece = plot_.stream.piece(from, std::min<uint64_t>(to - from, kPiece));
        std::size_t taken = 0;
        bool ends_stream = from + piece.size() == plot_.stream.size;
        Link::Result r = send_bytes(piece, true, ends_stream, taken);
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

Link::Result StreamOut::send_own(std::string_view bytes) {
    std::size_t taken = 0;
    return send_bytes(bytes, false, false, taken);
}

Link::Result StreamOut::send_bytes(std::string_view bytes, bool from_stream, bool ends_stream,
                                   std::size_t& taken) {
    taken = 0;
    while (!bytes.empty()) {
        uint64_t left = plot_.stream.size - sent_.at();
        Pending pending = from_stream ? Pending::of_stream(bytes, plot_.stream.index, sent_.at(),
                                                           ends_stream, left)
                                      : Pending::own(bytes, left);
        std::size_t n = 0;
        Link::Result r = pacer_.allow(pending, n);
        if (r == Link::Result::done && n > 0) {
            r = plot_.link.write(bytes.substr(0, n), plot_.options.timeout);
            if (r == Link::Result::done) {
                r = pacer_.wrote(n);
            }
        }
        if (r != Link::Result::done) {
            return r;
        }
        if (n == 0) {
            return Link::Result::done;
        }
        if (from_stream) {
            sent_.advance(n);
        }
        bytes.remove_prefix(n);
        taken += n;
        record_.note_progress();
        if (from_stream && plot_.control != nullptr && !bytes.empty() &&
            plot_.control->pause_requested()) {
            // A pause is looked at between every piece, not only between read-ahead blocks:
            // the run goes back to its loop, which holds at the next boundary.
            pause_cut_ = true;
            return Link::Result::done;
        }
    }
    return Link::Result::done;
}

Link::Result StreamOut::wait_until_drawn(bool at_end) {
    return pacer_.wait_until_drawn(at_end ? std::nullopt
                                          : std::optional<double>(record_.model_done_at()));
}

void StreamOut::held(double seconds) {
    record_.held_for(seconds);
    pacer_.went_on();
}

}  // namespace zmf::send
