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

class GlyphCache {
  public:
    const OneByteGlyph& get(char kind, int32_t size, int32_t spacing, char c);

  private:
    char kind_ = 0;
    int32_t size_ = 0;
    int32_t spacing_ = 0;
    std::array<bool, 256> valid_{};
    std::array<OneByteGlyph, 256> glyphs_{};
};

}  // namespace zmf
