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

#include "numeric/decimal_digits.hpp"
#include "output/channel.hpp"

namespace zmf::translator {

// The most bytes put_move writes after a two-letter mnemonic.
inline constexpr std::size_t kLongestMove = 2 + 2 * numeric::kLongestDecimal + 4;

// Writes "PUx,y;\r\n" (or another two-letter mnemonic) at p, which has room for
// kLongestMove bytes; returns the end.
[[gnu::always_inline]] inline char* put_move(char* p, std::string_view mnemonic, int32_t x,
                                             int32_t y) {
    p[0] = mnemonic[0];
    p[1] = mnemonic[1];
    p = numeric::put_decimal(p + 2, x);
    *p++ = ',';
    p = numeric::put_decimal(p, y);
    p[0] = ';';
    p[1] = '\r';
    p[2] = '\n';
    return p + 3;
}

// The formatting rules, over a window that Target gives as end(), limit() and advance_to(),
// after prepare() has readied it. Each operation readies the window once and writes through
// a local pointer.
template <typename Target>
class Formatting {
  public:
    // Literal text.
    Target& put(std::string_view s) {
        self().prepare();
        self().advance_to(copy(self().end(), s));
        return self();
    }
    // One byte, as "%c" prints it.
    Target& put_byte(char c) {
        self().prepare();
        char* p = self().end();
        if (p != self().limit()) {
            *p++ = c;
        }
        self().advance_to(p);
        return self();
    }
    // Plain signed decimal, as "%d" and "%ld" print it.
    Target& put(int32_t v) {
        self().prepare();
        self().advance_to(decimal(self().end(), v));
        return self();
    }
    // "x,y" with both numbers in plain signed decimal.
    Target& put_pair(int32_t x, int32_t y) {
        self().prepare();
        char* p = decimal(self().end(), x);
        if (p != self().limit()) {
            *p++ = ',';
        }
        self().advance_to(decimal(p, y));
        return self();
    }
    // A single-precision value printed as "%.3f": its exact value correctly rounded, a tie
    // going to the even digit. v * 1000 is exact in double (24 + 10 significant bits), so
    // rounding it to an integer in the nearest mode gives the printed digits.
    Target& put_fixed3(float v) {
        self().prepare();
        char* p = self().end();
        double scaled = static_cast<double>(v) * 1000;
        if (!(scaled > -1e15 && scaled < 1e15) || self().limit() - p < 24) {
            auto result = std::to_chars(p, self().limit(), v, std::chars_format::fixed, 3);
            if (result.ec == std::errc{}) {
                self().advance_to(result.ptr);
            }
            return self();
        }
        int64_t n = std::llrint(scaled);
        if (std::signbit(v)) {
            *p++ = '-';
            n = -n;
        }
        auto units = static_cast<uint64_t>(n);
        p = std::to_chars(p, self().limit(), units / 1000).ptr;
        unsigned thousandths = static_cast<unsigned>(units % 1000);
        p[0] = '.';
        p[1] = static_cast<char>('0' + thousandths / 100);
        p[2] = static_cast<char>('0' + thousandths / 10 % 10);
        p[3] = static_cast<char>('0' + thousandths % 10);
        self().advance_to(p + 4);
        return self();
    }

  private:
    Target& self() { return static_cast<Target&>(*this); }

    char* copy(char* p, std::string_view s) {
        std::size_t n = std::min(s.size(), static_cast<std::size_t>(self().limit() - p));
        // Mnemonics and terminators are a few bytes: a loop beats a call to memcpy.
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = s[i];
        }
        return p + n;
    }
    char* decimal(char* p, int32_t v) {
        if (self().limit() - p < numeric::kLongestDecimal) {
            auto result = std::to_chars(p, self().limit(), v);
            return result.ec == std::errc{} ? result.ptr : p;
        }
        return numeric::put_decimal(p, v);
    }
};

// One instruction (or fragment of one) formatted in place in the channel's buffer and sent
// when it goes out of scope.
class Instruction : public Formatting<Instruction> {
  public:
    explicit Instruction(output::Channel& out) : window_(out) {}

    void prepare() { window_.prepare(); }
    char* end() const { return window_.end(); }
    char* limit() const { return window_.limit(); }
    void advance_to(char* new_end) { window_.advance_to(new_end); }

  private:
    output::Reservation window_;
};

// Text formatted by the same rules into storage of its own.
class InstructionText : public Formatting<InstructionText> {
  public:
    static constexpr std::size_t kCapacity = output::Reservation::kCapacity;

    InstructionText() : end_(text_.data()) {}
    InstructionText(const InstructionText&) = delete;
    InstructionText& operator=(const InstructionText&) = delete;

    void prepare() {}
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

}  // namespace zmf::translator
