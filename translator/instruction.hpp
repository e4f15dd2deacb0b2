// The instruction buffer: one RD-GL I instruction (or fragment of one) formatted by fixed
// rules, never through a stream's state or the locale. Bound to a channel, it is formatted in
// place in the channel's own buffer, so sending it copies nothing.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "output/channel.hpp"

namespace zmf {

class Instruction {
  public:
    // Large enough for the longest instruction sent at once (a rectangle ring: 10 numbers).
    static constexpr std::size_t kCapacity = 256;

    // Formats into storage of its own.
    Instruction() : own_{}, begin_(own_.data()), end_(begin_), limit_(begin_ + kCapacity) {}
    // Formats in place at the end of the channel's buffer, until it is sent there.
    explicit Instruction(Channel& out)
        : channel_(&out),
          begin_(out.reserve(kCapacity)),
          end_(begin_),
          limit_(begin_ + kCapacity) {}
    ~Instruction() {
        if (channel_ != nullptr && !sent_) {
            channel_->release();
        }
    }
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;

    // Literal text.
    Instruction& put(std::string_view s) {
        std::size_t n = std::min(s.size(), room());
        // Mnemonics and terminators are a few bytes: a loop beats a call to memcpy.
        for (std::size_t i = 0; i < n; ++i) {
            end_[i] = s[i];
        }
        end_ += n;
        return *this;
    }
    // One byte, as "%c" prints it.
    Instruction& put_byte(char c) {
        if (room() > 0) {
            *end_++ = c;
        }
        return *this;
    }
    // Plain signed decimal, as "%d" and "%ld" print it.
    Instruction& put(int32_t v) { return put_decimal(v); }
    // A single-precision value printed as "%.3f": its exact value correctly rounded, a tie
    // going to the even digit. v * 1000 is exact in extended precision (24 + 7 significant
    // bits), so rounding it to an integer in the nearest mode gives the printed digits.
    Instruction& put_fixed3(float v) {
        long double scaled = static_cast<long double>(v) * 1000;
        if (!(scaled > -1e15 && scaled < 1e15) || room() < 24) {
            return put_fixed3_slow(v);
        }
        int64_t n = __builtin_llrintl(scaled);
        if (std::signbit(v)) {
            put_byte('-');
            n = -n;
        }
        auto units = static_cast<uint64_t>(n);
        put_decimal(units / 1000).put_byte('.');
        unsigned thousandths = static_cast<unsigned>(units % 1000);
        put_byte(static_cast<char>('0' + thousandths / 100));
        put_byte(static_cast<char>('0' + thousandths / 10 % 10));
        return put_byte(static_cast<char>('0' + thousandths % 10));
    }
    // "x,y" with both numbers in plain signed decimal.
    Instruction& put_pair(int32_t x, int32_t y) { return put(x).put_byte(',').put(y); }

    std::string_view view() const {
        return std::string_view(begin_, static_cast<std::size_t>(end_ - begin_));
    }

    // Sends the formatted bytes: a commit where it was formatted in place, else a copy.
    void send_to(Channel& out) const {
        if (channel_ == &out) {
            sent_ = true;
            out.commit(end_);
        } else {
            out.send_string(view());
        }
    }

  private:
    template <typename Integer>
    Instruction& put_decimal(Integer v) {
        auto result = std::to_chars(end_, limit_, v);
        if (result.ec == std::errc{}) {
            end_ = result.ptr;
        }
        return *this;
    }
    Instruction& put_fixed3_slow(float v) {
        auto result = std::to_chars(end_, limit_, v, std::chars_format::fixed, 3);
        if (result.ec == std::errc{}) {
            end_ = result.ptr;
        }
        return *this;
    }
    std::size_t room() const { return static_cast<std::size_t>(limit_ - end_); }

    Channel* channel_ = nullptr;
    mutable bool sent_ = false;
    // Used only when not bound to a channel.
    std::array<char, kCapacity> own_;
    char* begin_;
    char* end_;
    char* limit_;
};

}  // namespace zmf
