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
    fresh.slot.fill(0);
    fresh.width_count = 0;
    fresh.body_length = 0;
    return fresh;
}

const OneByteGlyph& GlyphCache::get(char kind, int32_t size, int32_t spacing, char c) {
    TextState& state = state_for(kind, size, spacing);
    auto index = static_cast<unsigned char>(c);
    if (uint8_t slot = state.slot[index]; slot != 0) {
        return state.widths[slot - 1u].glyph;
    }
    float advance = char_advance(kind, size, c);
    auto bits = std::bit_cast<uint32_t>(advance);
    for (std::size_t i = 0; i < state.width_count; ++i) {
        if (state.widths[i].advance_bits == bits) {
            state.slot[index] = static_cast<uint8_t>(i + 1);
            return state.widths[i].glyph;
        }
    }
    if (state.body_length == 0) {
        InstructionText tail;
        tail.put_byte(',').put_fixed3(size_in_cm(char_height(kind, size))).put(";\r\n");
        state.body_length = tail.view().copy(state.body.data(), state.body.size());
    }
    OneByteGlyph* glyph = &state.spare;
    if (state.width_count < state.widths.size()) {
        state.widths[state.width_count].advance_bits = bits;
        glyph = &state.widths[state.width_count].glyph;
        state.slot[index] = static_cast<uint8_t>(++state.width_count);
    }
    InstructionText ins;
    ins.put("SI").put_fixed3(size_in_cm(advance));
    ins.put(std::string_view(state.body.data(), state.body_length));
    std::string_view text = ins.view();
    glyph->size_length = text.copy(glyph->size_instruction.data(), glyph->size_instruction.size());
    glyph->step = character_step(spacing, advance);
    return *glyph;
}

}  // namespace zmf
