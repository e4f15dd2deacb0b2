// The size instruction and step of each one-byte character at the text state in force.
//
// Both depend only on the font kind, the size and the spacing, so one computation serves
// every later use of the same byte until F changes them. The bytes sent are the same as when
// computed afresh.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zmf {

struct OneByteGlyph {
    // trunc(spacing * 0.14 + advance): how far the current point moves after the character.
    int32_t step = 0;
    // "SI%.3f,%.3f;\r\n" for the character.
    std::array<char, 64> size_instruction{};
    std::size_t size_length = 0;

    std::string_view size_text() const {
        return std::string_view(size_instruction.data(), size_length);
    }
};

// A few text states are kept at once, as a chart switches between its captions' and its
// labels' sizes; the oldest one makes way for a new one.
class GlyphCache {
  public:
    // The glyph stays as it is until the next call.
    const OneByteGlyph& get(char kind, int32_t size, int32_t spacing, char c);

  private:
    // Characters of one width class share their advance, and so their size instruction and
    // step; the body height, the instruction's second number, is the same for all of them.
    struct Width {
        uint32_t advance_bits = 0;
        OneByteGlyph glyph;
    };
    // slot[c] is 0 while character c is not known yet, else 1 + its entry in widths. The
    // metrics have a handful of width classes; should more than 16 be in use, the rest are
    // worked out afresh each time, in spare.
    struct TextState {
        bool used = false;
        char kind = 0;
        int32_t size = 0;
        int32_t spacing = 0;
        std::array<uint8_t, 256> slot{};
        std::array<Width, 16> widths{};
        std::size_t width_count = 0;
        OneByteGlyph spare;
        // ",%.3f;\r\n" of the body height, once it is known.
        std::array<char, 32> body{};
        std::size_t body_length = 0;
    };
    static constexpr std::size_t kStates = 8;

    TextState& state_for(char kind, int32_t size, int32_t spacing);

    std::array<TextState, kStates> states_{};
    std::size_t last_ = 0;
    std::size_t oldest_ = 0;
};

}  // namespace zmf
