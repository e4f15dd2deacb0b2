// The size instruction and step of each one-byte character at the text state in force.
#include "translator/glyph_cache.hpp"

#include "rdgl/words.hpp"
#include "translator/instruction.hpp"

namespace zmf::translator {

namespace {

// Formatted text, kept whole: a size in centimetres has at most six digits before the point
// (the largest 32-bit size gives about 550000 cm), so "SI" and the width take at most 13
// bytes, and the comma, the height and the terminator at most 15.
ShortText short_text(const InstructionText& ins) {
    ShortText text;
    std::string_view v = ins.view();
    text.size = static_cast<uint8_t>(v.copy(text.bytes.data(), text.bytes.size()));
    return text;
}

}  // namespace

GlyphCache::GlyphCache() : sizes_(kSlots), last_(&sizes_[0]) {}

GlyphCache::TextSize& GlyphCache::text_size(bool fixed_pitch, int32_t size) {
    std::size_t slot = (static_cast<uint32_t>(size) * 2u + (fixed_pitch ? 1u : 0u)) % kSlots;
    TextSize& entry = sizes_[slot];
    last_ = &entry;
    if (entry.holds(fixed_pitch, size)) {
        return entry;
    }
    entry = TextSize{};
    entry.used = true;
    entry.fixed_pitch = fixed_pitch;
    entry.size = size;
    InstructionText height;
    height.put_byte(',').put_fixed3(size_in_cm(char_height(fixed_pitch ? '4' : '0', size)));
    height.put(rdgl::words::kEndOfLine);
    entry.height = short_text(height);
    return entry;
}

void GlyphCache::work_out(TextSize& entry, char kind, int32_t spacing, char c, std::size_t n) {
    uint32_t bit = uint32_t{1} << n;
    if ((entry.known & bit) == 0) {
        entry.advance[n] = char_advance(kind, entry.size, c);
        InstructionText width;
        width.put(rdgl::words::kSizeAbsolute).put_fixed3(size_in_cm(entry.advance[n]));
        entry.width[n] = short_text(width);
        entry.known |= bit;
    }
    if (entry.spacing != spacing) {
        entry.spacing = spacing;
        entry.stepped = 0;
    }
    entry.step[n] = character_step(spacing, entry.advance[n]);
    entry.stepped |= bit;
}

}  // namespace zmf::translator
