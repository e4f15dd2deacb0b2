// Bytes waiting to go to the plotter, and where a run of them may end: the stream's bytes only
// at a clean place (never between an ESC of the stream and the byte after it, nor inside one
// of its device-control sequences), the sender's own anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rdgl/device_control.hpp"
#include "rdgl/stream_index.hpp"

namespace zmf::send {

class Pending {
  public:
    // How far a cut may go past its limit so that a pair or device-control sequence of the
    // stream goes whole: ESC, ".", the letter, the parameters and the ":".
    static constexpr std::size_t kLongestUnit = rdgl::device_control::kLongestParameters + 3;

    // Bytes of the stream from offset at, whose clean places the index tells; ends_stream
    // where they run to its end. stream_left: the stream's bytes not yet sent.
    static Pending of_stream(std::string_view bytes, const rdgl::StreamIndex& index, uint64_t at,
                             bool ends_stream, uint64_t stream_left) {
        return Pending(bytes, &index, at, ends_stream, stream_left);
    }
    // The sender's own bytes (a preamble, a pen lifted for a pause).
    static Pending own(std::string_view bytes, uint64_t stream_left) {
        return Pending(bytes, nullptr, 0, false, stream_left);
    }

    std::string_view bytes() const { return bytes_; }
    bool from_stream() const { return index_ != nullptr; }
    bool ends_stream() const { return ends_stream_; }
    uint64_t stream_left() const { return stream_left_; }

    // How many may go within limit, ending at a clean place: with stretch, a pair or
    // sequence longer than the limit goes whole; the stream's own end is a clean place.
    std::size_t cut(std::size_t limit, bool stretch) const {
        if (!from_stream()) {
            return std::min(bytes_.size(), limit);
        }
        std::size_t n = clean_prefix(limit);
        std::size_t reach = stretch ? limit + kLongestUnit : limit;
        if (n == 0 && stretch) {
            n = clean_prefix(reach);
        }
        if (n == 0 && ends_stream_ && bytes_.size() <= reach) {
            n = bytes_.size();
        }
        return n;
    }

    // The stream's shortest run that ends at a clean place (0 where the pair it begins with
    // goes on beyond these bytes); 0 for the sender's own bytes.
    std::size_t shortest_clean() const {
        if (!from_stream()) {
            return 0;
        }
        for (std::size_t k = 1; k <= bytes_.size(); ++k) {
            if (index_->clean(at_ + k)) {
                return k;
            }
        }
        return 0;
    }

  private:
    Pending(std::string_view bytes, const rdgl::StreamIndex* index, uint64_t at, bool ends_stream,
            uint64_t stream_left)
        : bytes_(bytes),
          index_(index),
          at_(at),
          ends_stream_(ends_stream),
          stream_left_(stream_left) {}

    // The longest prefix, at most limit long, after which a cut is clean (0 when none is).
    std::size_t clean_prefix(std::size_t limit) const {
        for (std::size_t k = std::min(limit, bytes_.size()); k > 0; --k) {
            if (index_->clean(at_ + k)) {
                return k;
            }
        }
        return 0;
    }

    std::string_view bytes_;
    const rdgl::StreamIndex* index_;
    uint64_t at_;
    bool ends_stream_;
    uint64_t stream_left_;
};

}  // namespace zmf::send
