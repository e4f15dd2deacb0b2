// Font settings and character metrics.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/helpers/test_bytes.hpp"
#include "translator/metrics.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::run_cases;

// For kind '0' at size 1000 the expected advance is the character's width class times the height
// of 140: 'a' gives 0.56 * 140 = 78.4 and 'W' 0.954 * 140 = 133.56.
TEST(Metrics, WorkedValuesForSizeOneThousand) {
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, 'a'), 78.4f);
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, 'W'), 133.56f);
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, 'i'), 31.92f);
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, ' '), 39.76f);
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, '_'), 142.1f);
    EXPECT_FLOAT_EQ(translator::char_advance('0', 1000, '\\'), 142.1f);
    // Kind '\0' must measure like kind '0', here and in the height below.
    EXPECT_FLOAT_EQ(translator::char_advance('\0', 1000, '\\'), 142.1f);
    // Kind '4' has one advance whatever the character, even for a byte outside ASCII, so the width
    // classes play no part in it.
    for (char c : {'a', 'W', ' ', '_', '\x80'}) {
        EXPECT_FLOAT_EQ(translator::char_advance('4', 1000, c), 82.74f) << c;
    }
    EXPECT_FLOAT_EQ(translator::char_height('0', 1000), 140.0f);
    EXPECT_FLOAT_EQ(translator::char_height('\0', 1000), 140.0f);
    EXPECT_FLOAT_EQ(translator::char_height('4', 1000), 112.0f);
    EXPECT_EQ(translator::char_advance('0', 0, 'a'), 0.0f);
}

TEST(Metrics, WidthClassTableInOrder) {
    const std::pair<std::string, double> groups[] = {
        {"ijl", 0.228},
        {"|", 0.26},
        {"ft,.`':;I![]/ ^", 0.284},
        {"r(){}", 0.34},
        {"\"", 0.364},
        {"*", 0.392},
        {"cksvxyzJ", 0.508},
        {"0123456789L?$#abdeghnopqu", 0.56},
        {"~<>+=-", 0.592},
        {"FTZ", 0.62},
        {"ABEKPSVXY&@%", 0.676},
        {"CDHNRUw", 0.73},
        {"GOQ", 0.792},
        {"Mm", 0.846},
        {"W", 0.954},
        {"\\_\x7f\x80\xff\x01", 1.015},
    };
    // Counts table entries, not distinct characters: 95 printable ones plus the bytes 7f, 80, ff
    // and 01 make the 99 expected below. With the check that each printable character has a width,
    // this catches an entry dropped or listed twice.
    int covered = 0;
    for (const auto& [chars, width] : groups) {
        for (char c : chars) {
            EXPECT_EQ(translator::width_class(c), width) << c;
            ++covered;
        }
    }
    // Every printable ASCII character has its class above.
    for (int c = 0x20; c < 0x7F; ++c) {
        EXPECT_GT(translator::width_class(static_cast<char>(c)), 0.0) << c;
    }
    EXPECT_EQ(covered, 95 + 4);
    // A byte's class number stands for its width: one number, one width, and no two numbers
    // with the same width.
    std::array<double, translator::kWidthClassCount> width_of_number{};
    for (int c = 0; c < 0x100; ++c) {
        std::size_t number = translator::width_class_number(static_cast<char>(c));
        // Has to be an ASSERT: the number indexes the array below, so the test must stop before an
        // index out of range.
        ASSERT_LT(number, translator::kWidthClassCount) << c;
        double width = translator::width_class(static_cast<char>(c));
        // 0.0 marks a number not met yet, which works because the widths in the table are all
        // above zero. The first byte with a number stores its width and later bytes must agree
        // with it.
        EXPECT_TRUE(width_of_number[number] == 0.0 || width_of_number[number] == width) << c;
        width_of_number[number] = width;
    }
    // Numbers that no byte uses keep 0.0, so two of them would also fail here as equal.
    for (std::size_t a = 0; a < translator::kWidthClassCount; ++a) {
        for (std::size_t b = a + 1; b < translator::kWidthClassCount; ++b) {
            EXPECT_NE(width_of_number[a], width_of_number[b]) << a << " " << b;
        }
    }
}

// The instructions come in the order pen, direction, slant. Colour 2 selects pen 3, one above the
// colour. An explicit style 0 sends SL0, whereas a bare "F" sends no slant at all, so a missing
// style is not the same as the digit 0.
TEST(Font, LayoutsDirectionsAndSlants) {
    run_cases({
        {"eight-value layout", {"F,8,0,0,0,0,2,0,1000,0,"}, "SP3;\r\nDI1,0;\r\nSL0;\r\n"},
        {"older layout, direction 1, style 2",
         {"F,6,0,2,10,1,2,1,"},
         "SP3;\r\nDI0,1;\r\nSL0.15;\r\n"},
        {"style 3 slants", {"F,6,0,3,10,0,0,0,"}, "DI1,0;\r\nSL0.15;\r\n"},
        {"style 1 upright", {"F,6,0,1,10,0,0,0,"}, "DI1,0;\r\nSL0;\r\n"},
        {"style 5 sends no slant", {"F,6,0,5,10,0,0,0,"}, "DI1,0;\r\n"},
        {"directions 2 and -1 are horizontal",
         {"F,6,0,9,10,0,0,2,", "F,6,0,9,10,0,0,-1,"},
         "DI1,0;\r\nDI1,0;\r\n"},
        {"colour in hand sends no pen, another does",
         {"F,6,0,9,0,0,0,0,", "F,6,0,9,0,0,4,0,"},
         "DI1,0;\r\nSP5;\r\nDI1,0;\r\n"},
        {"closes a point list first",
         {"T,2,0,0,", "F,6,0,9,0,0,1,0,"},
         "PD0,11800;\r\nSP2;\r\nDI1,0;\r\n"},
        {"missing fields read as 0", {"F"}, "DI1,0;\r\n"},
        {"colour 12 takes pen of colour 4", {"F,6,0,9,0,0,12,0,"}, "SP5;\r\nDI1,0;\r\n"},
    });
}

struct TextState {
    char kind, style;
    int32_t direction, size, spacing;
};

// Runs one F line on a new plotter, so no row inherits text state from another. The values are
// copied out because the state belongs to the local plotter; their order must match the fields of
// TextState.
TextState font_after(const translator::Settings& settings, std::string_view f_line) {
    MemoryPlotter plotter(settings);
    plotter.feed({f_line});
    const translator::TranslatorState& s = plotter.state();
    return {s.font_kind, s.font_style, s.text_direction, s.text_size, s.text_spacing};
}

// Counts 8 and 80 take size and spacing from the last two fields, as hundredths. Count 6 takes
// them from the third and fourth fields after the count, times 100, and ignores trailing values:
// 10 and 2 give 1000 and 200. Both are then scaled by scale / 0.4, so 0.8 doubles them.
TEST(Font, SizeAndSpacingByLayoutAndMagnification) {
    translator::Settings doubled;
    doubled.scale = 0.8f;
    struct Row {
        const translator::Settings* settings;
        const char* line;
        int32_t size, spacing;
    };
    translator::Settings plain;
    // The rows with 400 and -400 show 16-bit wrapping: 400 * 100 = 40000 becomes 40000 - 65536 =
    // -25536, and -40000 becomes 25536.
    const Row rows[] = {
        {&plain, "F,8,0,0,0,0,0,0,1000,50,", 1000, 50},
        {&plain, "F,80,0,0,7,7,0,0,1000,50,", 1000, 50},
        {&plain, "F,6,0,0,10,2,0,0,1000,50,", 1000, 200},
        {&doubled, "F,8,0,0,0,0,0,0,1000,50,", 2000, 100},
        {&doubled, "F,6,0,0,10,0,0,0,", 2000, 0},
        {&plain, "F,6,0,0,400,-400,0,0,", -25536, 25536},
        {&plain, "F,6,0,0,-10,0,0,0,", -1000, 0},
    };
    for (const Row& r : rows) {
        TextState s = font_after(*r.settings, r.line);
        EXPECT_EQ(s.size, r.size) << r.line;
        EXPECT_EQ(s.spacing, r.spacing) << r.line;
    }
    // At -M625 (scale 0.25) 1000 hundredths give 250 / 0.4, just below 625 in extended
    // precision, since the double 0.4 is a little above 0.4; double would give 625.
    translator::Settings quarter;
    quarter.scale = 0.25f;
    EXPECT_EQ(font_after(quarter, "F,8,0,0,0,0,0,0,1000,0,").size, 624);
    // 8 * 0.25 is 2, and 2 / 0.4 falls just short of 5, so truncation leaves 4.
    EXPECT_EQ(font_after(quarter, "F,8,0,0,0,0,0,0,8,0,").size, 4);

    // Kind and style are kept as the characters read, not as numbers.
    TextState s = font_after(plain, "F,8,4,3,0,0,0,1,1000,0,");
    EXPECT_EQ(s.kind, '4');
    EXPECT_EQ(s.style, '3');
    EXPECT_EQ(s.direction, 1);
}

}  // namespace
}  // namespace zmf::test
