// The size instruction and step of each one-byte character at the text state in force.
#include "translator/glyph_cache.hpp"

#include <bit>

#include "translator/instruction.hpp"
#include "translator/metrics.hpp"

namespace zmf {

GlyphCache::TextState& GlyphCache::state_for(char kind, int32_t size, int32_t spacing) {
    auto matches = [&](const TextState& t) {
        return t.used && t.kind == kind && t.size == size && t.spacing == spacing;
    };
    if (matches(states_[last_])) {
        return states_[last_];
    }
    for (std::size_t i = 0; i < kStates; ++i) {
        if (matches(states_[i])) {
            last_ = i;
            return states_[i];
        }
    }
    last_ = oldest_;
    oldest_ = (oldest_ + 1) % kStates;
    TextState& fresh = states_[last_];
    fresh.used = true;
    fresh.kind = kind;
    fresh.size = size;
    fresh.spacing = spacing;
    fresh.valid.fill(false);
    fresh.width_count = 0;
    fresh.body_length = 0;
    return fresh;
}

const OneByteGlyph& GlyphCache::get(char kind, int32_t size, int32_t spacing, char c) {
    TextState& state = state_for(kind, size, spacing);
    auto index = static_cast<unsigned char>(c);
    OneByteGlyph& glyph = state.glyphs[index];
    if (state.valid[index]) {
        return glyph;
    }
    float advance = char_advance(kind, size, c);
    auto bits = std::bit_cast<uint32_t>(advance);
    for (std::size_t i = 0; i < state.width_count; ++i) {
        if (state.widths[i].advance_bits == bits) {
            glyph = state.widths[i].glyph;
            state.valid[index] = true;
            return glyph;
        }
    }
    if (state.body_length == 0) {
        InstructionText tail;
        tail.put_byte(',').put_fixed3(size_in_cm(char_height(kind, size))).put(";\r\n");
        state.body_length = tail.view().copy(state.body.data(), state.body.size());
    }
    InstructionText ins;
    ins.put("SI").put_fixed3(size_in_cm(advance));
    ins.put(std::string_view(state.body.data(), state.body_length));
    std::string_view text = ins.view();
    glyph.size_length = text.copy(glyph.size_instruction.data(), glyph.size_instruction.size());
    glyph.step = character_step(spacing, advance);
    state.valid[index] = true;
    if (state.width_count < state.widths.size()) {
        state.widths[state.width_count++] = {bits, glyph};
    }
    return glyph;
}

}  // namespace zmf
