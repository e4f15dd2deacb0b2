// Instructions formatted by fixed rules, never through a stream's state or the locale.
//
// An Instruction is formatted in place in the output channel's buffer, inside a reservation
// of the channel, and is sent when it goes out of scope, so sending copies nothing. An
// InstructionText formats the same way into storage of its own, for text kept for later.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "output/channel.hpp"

namespace zmf {

// The formatting rules, over a window that Target gives as end(), limit() and advance_to().
template <typename Target>
class Formatting {
  public:
    // Literal text.
    Target& put(std::string_view s) {
        char* end = self().end();
        std::size_t n = std::min(s.size(), room());
        // Mnemonics and terminators are a few bytes: a loop beats a call to memcpy.
        for (std::size_t i = 0; i < n; ++i) {
            end[i] = s[i];
        }
        self().advance_to(end + n);
        return self();
    }
    // One byte, as "%c" prints it.
    Target& put_byte(char c) {
        if (room() > 0) {
            char* end = self().end();
            *end = c;
            self().advance_to(end + 1);
        }
        return self();
    }
    // Plain signed decimal, as "%d" and "%ld" print it.
    Target& put(int32_t v) { return put_decimal(v); }
    // "x,y" with both numbers in plain signed decimal.
    Target& put_pair(int32_t x, int32_t y) { return put(x).put_byte(',').put(y); }
    // A single-precision value printed as "%.3f": its exact value correctly rounded, a tie
    // going to the even digit. v * 1000 is exact in double (24 + 10 significant bits), so
    // rounding it to an integer in the nearest mode gives the printed digits.
    Target& put_fixed3(float v) {
        double scaled = static_cast<double>(v) * 1000;
        if (!(scaled > -1e15 && scaled < 1e15) || room() < 24) {
            return put_fixed3_slow(v);
        }
        int64_t n = std::llrint(scaled);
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

  private:
    Target& self() { return static_cast<Target&>(*this); }
    std::size_t room() { return static_cast<std::size_t>(self().limit() - self().end()); }

    template <typename Integer>
    Target& put_decimal(Integer v) {
        auto result = std::to_chars(self().end(), self().limit(), v);
        if (result.ec == std::errc{}) {
            self().advance_to(result.ptr);
        }
        return self();
    }
    Target& put_fixed3_slow(float v) {
        auto result = std::to_chars(self().end(), self().limit(), v, std::chars_format::fixed, 3);
        if (result.ec == std::errc{}) {
            self().advance_to(result.ptr);
        }
        return self();
    }
};

// One instruction (or fragment of one) formatted in place in the channel's buffer and sent
// when it goes out of scope. Large enough for the longest instruction sent at once (a
// rectangle ring: 10 numbers).
class Instruction : public Formatting<Instruction> {
  public:
    explicit Instruction(Channel& out) : window_(out) {}

    char* end() const { return window_.end(); }
    char* limit() const { return window_.limit(); }
    void advance_to(char* new_end) { window_.advance_to(new_end); }

  private:
    Reservation window_;
};

// Text formatted by the same rules into storage of its own.
class InstructionText : public Formatting<InstructionText> {
  public:
    static constexpr std::size_t kCapacity = Reservation::kCapacity;

    InstructionText() : end_(text_.data()) {}
    InstructionText(const InstructionText&) = delete;
    InstructionText& operator=(const InstructionText&) = delete;

    char* end() const { return end_; }
    char* limit() { return text_.data() + text_.size(); }
    void advance_to(char* new_end) { end_ = new_end; }
    std::string_view view() const {
        return std::string_view(text_.data(), static_cast<std::size_t>(end_ - text_.data()));
    }

  private:
    std::array<char, kCapacity> text_{};
    char* end_;
};

}  // namespace zmf
