// Pacing on a printer port, a pipe or a file: the kernel takes the bytes as fast as the device
// does, and the sender writes them in pieces of a hundredth of the stream (so that progress
// shows each whole percent), 512 bytes to 64 KiB each.
#pragma once

#include <algorithm>
#include <cstdint>

#include "send/pacer.hpp"

namespace zmf::send {

class KernelPacer final : public Pacer {
  public:
    static constexpr uint64_t kSmallestPiece = 512;
    static constexpr uint64_t kLargestPiece = 1 << 16;

    explicit KernelPacer(uint64_t stream_size)
        : piece_(static_cast<std::size_t>(
              std::clamp<uint64_t>(stream_size / 100, kSmallestPiece, kLargestPiece))) {}

    Link::Result allow(const Pending& pending, std::size_t& n) override {
        n = pending.cut(piece_, true);
        return Link::Result::done;
    }
    Link::Result wrote(std::size_t) override { return Link::Result::done; }
    // The kernel has taken it all: what the device does with it is not known here.
    Link::Result wait_until_drawn(std::optional<double>) override { return Link::Result::done; }

  private:
    std::size_t piece_;
};

}  // namespace zmf::send
