// The instruction buffer: one RD-GL I instruction (or fragment of one) formatted by fixed
// rules, never through a stream's state or the locale.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace zmf {

class Instruction {
  public:
    Instruction() = default;
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;

    // Literal text.
    Instruction& put(std::string_view s) {
        std::size_t n = std::min(s.size(), room());
        s.copy(end_, n);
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
    Instruction& put(int32_t v) {
        end_ = std::to_chars(end_, data_.data() + data_.size(), v).ptr;
        return *this;
    }
    // A single-precision value printed as "%.3f": its exact value correctly rounded.
    Instruction& put_fixed3(float v) {
        auto result =
            std::to_chars(end_, data_.data() + data_.size(), v, std::chars_format::fixed, 3);
        if (result.ec == std::errc{}) {
            end_ = result.ptr;
        }
        return *this;
    }
    // "x,y" with both numbers in plain signed decimal.
    Instruction& put_pair(int32_t x, int32_t y) { return put(x).put_byte(',').put(y); }

    std::string_view view() const {
        return std::string_view(data_.data(), static_cast<std::size_t>(end_ - data_.data()));
    }

  private:
    std::size_t room() const {
        return static_cast<std::size_t>(data_.data() + data_.size() - end_);
    }

    // Large enough for the longest instruction sent at once (a rectangle ring: 10 numbers).
    std::array<char, 256> data_{};
    char* end_ = data_.data();
};

}  // namespace zmf
