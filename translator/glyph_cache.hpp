// The size instruction and step of each one-byte character at the text state in force.
//
// The size instruction depends only on whether the font is the fixed-pitch kind, the size and
// the character's width class; the step on those and the spacing. So what is worked out once
// serves every later character of the same class, in every later label of the same size,
// however the fonts and spacings change in between. The bytes sent are the same as when
// computed afresh.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "translator/metrics.hpp"

namespace zmf::translator {

// A few bytes of instruction text, copied with one fixed-size copy.
struct ShortText {
    static constexpr std::size_t kCapacity = 16;
    std::array<char, kCapacity> bytes{};
    uint8_t size = 0;

    // Puts the text at p, which has room for kCapacity bytes; returns its end.
    char* copy_to(char* p) const {
        std::memcpy(p, bytes.data(), kCapacity);
        return p + size;
    }
    std::string_view view() const { return std::string_view(bytes.data(), size); }
};

// The size instruction "SI%.3f,%.3f;\r\n" of a character, as its two parts: "SI" and the
// width, then the comma, the height and the terminator. And how far the current point moves
// after the character.
struct OneByteGlyph {
    const ShortText* width;
    const ShortText* height;
    int32_t step;

    // The room put_size needs at p.
    static constexpr std::size_t kSizeRoom = 2 * ShortText::kCapacity;
    char* put_size(char* p) const { return height->copy_to(width->copy_to(p)); }
};

class GlyphCache {
  public:
    GlyphCache();

    // The glyph stays as it is until the next call.
    OneByteGlyph get(char kind, int32_t size, int32_t spacing, char c) {
        // The fixed-pitch kind gives every byte the same advance; the other kinds take the
        // width classes.
        bool fixed_pitch = kind == '4';
        TextSize* entry = last_;
        if (!entry->holds(fixed_pitch, size)) {
            entry = &text_size(fixed_pitch, size);
        }
        std::size_t n = fixed_pitch ? 0 : width_class_number(c);
        uint32_t bit = uint32_t{1} << n;
        if ((entry->stepped & bit) == 0 || entry->spacing != spacing) {
            work_out(*entry, kind, spacing, c, n);
        }
        return OneByteGlyph{&entry->width[n], &entry->height, entry->step[n]};
    }

  private:
    // One size of one of the two pitches: each width class's advance, width text and step
    // once they are known, and the height text.
    struct TextSize {
        bool used = false;
        bool fixed_pitch = false;
        int32_t size = 0;
        uint32_t known = 0;    // bit n: class n's advance and width text
        int32_t spacing = 0;   // the spacing the steps are for
        uint32_t stepped = 0;  // bit n: class n's step at that spacing, once it is known
        ShortText height;
        std::array<float, kWidthClassCount> advance{};
        std::array<ShortText, kWidthClassCount> width{};
        std::array<int32_t, kWidthClassCount> step{};

        bool holds(bool pitch, int32_t s) const {
            return used && size == s && fixed_pitch == pitch;
        }
    };
    // Sizes are found by their value: a chart's text sizes come out in different slots. A
    // size meets another in its slot only after this many.
    static constexpr std::size_t kSlots = 1024;

    // The entry of a size, made anew where its slot held another.
    TextSize& text_size(bool fixed_pitch, int32_t size);
    // Class n's advance and width text, if not known yet, and its step at spacing.
    static void work_out(TextSize& entry, char kind, int32_t spacing, char c, std::size_t n);

    std::vector<TextSize> sizes_;
    TextSize* last_;
};

}  // namespace zmf::translator
