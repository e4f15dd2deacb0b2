// The glyph cache: whatever it keeps, a character's size instruction and step are those
// worked out afresh, however the text states follow one another.
#include "translator/glyph_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "translator/instruction.hpp"
#include "translator/metrics.hpp"

namespace zmf::test {
namespace {

// The size instruction a cached glyph sends.
std::string size_text(const translator::OneByteGlyph& glyph) {
    return std::string(glyph.width->view()).append(glyph.height->view());
}

std::string fresh_size_text(char kind, int32_t size, char c) {
    translator::InstructionText ins;
    ins.put("SI")
        .put_fixed3(translator::size_in_cm(translator::char_advance(kind, size, c)))
        .put_byte(',');
    ins.put_fixed3(translator::size_in_cm(translator::char_height(kind, size))).put(";\r\n");
    return std::string(ins.view());
}

TEST(GlyphCache, GivesWhatAFreshComputationGives) {
    translator::GlyphCache cache;
    // Sizes revisited in turn and out of turn, some of them sharing a slot (301 and 813,
    // 7 and 519), the extreme sizes, every font kind, spacings that change between visits,
    // and characters of every width class.
    std::string characters = "Iil1 W.m@,Mw|0";
    for (int c = 0x20; c < 0x100; ++c) {
        characters.push_back(static_cast<char>(c));
    }
    const int32_t sizes[] = {301, 419, 518, 813, 444,   329, 570, 303,       299,       512,
                             499, 301, 7,   519, 30000, 0,   -5,  INT32_MAX, INT32_MIN, 813};
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t size : sizes) {
            for (char kind : {'0', '4', '2'}) {
                int32_t spacing = size % 7 - 3 + pass;
                for (char c : characters) {
                    const translator::OneByteGlyph& glyph = cache.get(kind, size, spacing, c);
                    ASSERT_EQ(size_text(glyph), fresh_size_text(kind, size, c))
                        << kind << " " << size << " '" << c << "'";
                    ASSERT_EQ(glyph.step, translator::character_step(
                                              spacing, translator::char_advance(kind, size, c)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zmf::test
