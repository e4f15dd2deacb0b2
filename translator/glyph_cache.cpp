// The size instruction and step of each one-byte character at the text state in force.
#include "translator/glyph_cache.hpp"

#include "translator/instruction.hpp"
#include "translator/metrics.hpp"

namespace zmf {

const OneByteGlyph& GlyphCache::get(char kind, int32_t size, int32_t spacing, char c) {
    if (kind != kind_ || size != size_ || spacing != spacing_) {
        valid_.fill(false);
        kind_ = kind;
        size_ = size;
        spacing_ = spacing;
    }
    auto index = static_cast<unsigned char>(c);
    OneByteGlyph& glyph = glyphs_[index];
    if (!valid_[index]) {
        float advance = char_advance(kind, size, c);
        float body = char_height(kind, size);
        InstructionText ins;
        ins.put("SI").put_fixed3(size_in_cm(advance)).put_byte(',');
        ins.put_fixed3(size_in_cm(body)).put(";\r\n");
        std::string_view text = ins.view();
        glyph.size_length = text.copy(glyph.size_instruction.data(), glyph.size_instruction.size());
        glyph.step = character_step(spacing, advance);
        valid_[index] = true;
    }
    return glyph;
}

}  // namespace zmf
