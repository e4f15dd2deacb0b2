// Character metrics of text: advance width and body height in plotter units, the size the
// plotter is given for a character, the step to the next character, and the rule for the
// lower-case Greek letters of two-byte text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zmf::translator {

// Advance width of byte c at text size `size` (hundredths of a size unit), single precision.
float char_advance(char kind, int32_t size, char c);

// Height of the character body: the em, or 0.8 em for the fixed-pitch kind '4'.
float char_height(char kind, int32_t size);

// The advance as a fraction of the em, from the width class table.
double width_class(char c);

// The number of width classes, and the class of byte c, from 0 to kWidthClassCount - 1:
// bytes of one class have the same advance at every size.
inline constexpr std::size_t kWidthClassCount = 16;
extern const std::array<uint8_t, 256> kWidthClassNumbers;
inline std::size_t width_class_number(char c) {
    return kWidthClassNumbers[static_cast<unsigned char>(c)];
}

// Width and height of every two-byte character: text_size * 0.14, single precision.
float two_byte_advance(int32_t size);

// A character width or height in centimetres, as the size instruction takes them: the
// plotter's character is 0.7 of the advance or body.
float size_in_cm(float units);

// How far the current point moves after a character: trunc(spacing * 0.14 + advance).
int32_t character_step(int32_t spacing, float advance);

// The lower-case Greek letters of JIS X 0208, which are drawn half as large again and moved
// back a quarter em.
constexpr bool is_small_greek(uint16_t jis) {
    return jis >= 0x2641 && jis <= 0x2658;
}
// A size in centimetres enlarged for a Greek letter, single precision.
float greek_size(float size_cm);
// How far a Greek letter moves back before it is drawn: trunc(size * 0.25 * 0.14).
int32_t greek_move_back(int32_t size);

}  // namespace zmf::translator
