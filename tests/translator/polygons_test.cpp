// Polygons and polygon fill.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::unit_scale;

std::string pair(int32_t x, int32_t y) {
    return std::to_string(x) + "," + std::to_string(y);
}

TEST(Polygons, WorkedSquareHasStepCountTwentyAndNineteenRings) {
    // Mapped points (0,11800) (400,11800) (400,11400) (0,11400), centre (200,11600):
    // ring j runs through (10j, 11800-10j), (400-10j, 11800-10j), (400-10j, 11400+10j),
    // (10j, 11400+10j).
    std::string expected = "PU10,11790;\r\n";
    for (int32_t j = 1; j <= 19; ++j) {
        expected += "PD" + pair(10 * j, 11800 - 10 * j) + "," + pair(400 - 10 * j, 11800 - 10 * j) +
                    "," + pair(400 - 10 * j, 11400 + 10 * j) + "," + pair(10 * j, 11400 + 10 * j) +
                    ";\r\n";
    }
    expected += "PU0,11800;\r\nPD400,11800,400,11400,0,11400;\r\n";
    std::string sent = test::draw_with_colors(translator::Settings{}, 2, 2, 2,
                                              "D,11,4,1,0,0,1000,0,1000,1000,0,1000,");
    EXPECT_EQ(sent, expected);
    EXPECT_NE(sent.find("PD10,11790,390,11790,390,11410,10,11410;\r\n"), std::string::npos);
    EXPECT_NE(sent.find("PD190,11610,210,11610,210,11590,190,11590;\r\n"), std::string::npos);
}

TEST(Polygons, StepCountRoundsAHalfUp) {
    struct Row {
        const char* line;
        std::string expected;
    };
    // Pen width 100, two points on the x axis, centre halfway.
    const Row rows[] = {
        // m 250: 2.5 gives K 3, rings at 250/3 and 500/3 inside each end.
        {"D,7,2,1,0,0,500,0,", "PU83,0;\r\nPD83,0,416,0;\r\nPD166,0,333,0;\r\n"},
        // m 249: 2.49 gives K 2, one ring.
        {"D,7,2,1,0,0,498,0,", "PU124,0;\r\nPD124,0,373,0;\r\n"},
        // m 100: K 1, the pen-up move goes to the centre and no ring follows.
        {"D,7,2,1,0,0,200,0,", "PU100,0;\r\n"},
        // m 40: K 0, nothing after the pen selection.
        {"D,7,2,1,0,0,80,0,", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(100), 2, 1, 2, r.line), r.expected) << r.line;
    }
}

// Points (980,1000) and (1180,1400) about the centre (1080,1200): K is 20, and ring j runs
// through (980 + 5j, 1000 + 10j) and (1180 - 5j, 1400 - 10j). Its first x has three digits
// up to ring 3 and four from ring 4 on, beside numbers of four digits.
TEST(Polygons, RingsOfThreeAndFourDigitNumbers) {
    std::string expected = "PU985,1010;\r\n";
    for (int32_t j = 1; j <= 19; ++j) {
        expected += "PD" + pair(980 + 5 * j, 1000 + 10 * j) + "," +
                    pair(1180 - 5 * j, 1400 - 10 * j) + ";\r\n";
    }
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 1, 2, "D,7,2,1,980,-1000,1180,-1400,"),
              expected);
}

TEST(Polygons, RingPointsTruncateTowardZero) {
    // Points (-50,0) and (0,0), centre -25, m 25, K 3.
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 1, 2, "D,7,2,1,-50,0,0,0,"),
              "PU-41,0;\r\nPD-41,0,-8,0;\r\nPD-33,0,-16,0;\r\n");
}

// Points (-2804, 11800) and (2804, 11800) about the centre (0, 11800): K is 280, and ring 140
// lies exactly halfway in real arithmetic. The extended quotient 2804 / 280 falls just short,
// so the halfway points truncate to -1401 and 1401; a double computation lands on 1402.
TEST(Polygons, RingPointsAreComputedInExtendedPrecision) {
    std::string sent =
        test::draw_with_colors(translator::Settings{}, 2, 1, 2, "D,7,2,1,-7010,0,7010,0,");
    EXPECT_NE(sent.find("PD-1412,11800,1412,11800;\r\nPD-1401,11800,1401,11800;\r\n"),
              std::string::npos);
    EXPECT_EQ(sent.find("1402"), std::string::npos);
}

TEST(Polygons, RepeatedPointWeighsTwiceInTheCentre) {
    // (0,0) (30,0) (0,0): centre (10,0), m 20, K 2; the one ring is scaled by 1/2 about it.
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 2, 2, "D,9,3,1,0,0,30,0,0,0,"),
              "PU5,0;\r\nPD5,0,20,0,5,0;\r\nPU0,0;\r\nPD30,0,0,0;\r\n");
}

TEST(Polygons, PointCountsBeyondWhatTheLineCarries) {
    const std::string outline_of_three = "PU0,0;\r\nPD30,0,30,30;\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"D,9,3,0,0,0,30,0,30,-30,", outline_of_three},
        {"D,9,40,0,0,0,30,0,30,-30,", outline_of_three},
        {"D,11,3,0,0,0,30,0,30,-30,0,-30,", outline_of_three},
        {"D,9,3,0,0,0,30,0,30,-30,0,", outline_of_three},
        {"D,9,3,0,0,0,30,0,30,", "PU0,0;\r\nPD30,0;\r\n"},
        {"D,3,1,0,0,0,", ""},
        {"D,3,0,0,0,0,30,0,", ""},
        {"D,3,-2,0,0,0,30,0,", ""},
        {"D,3,2,0,", ""},
        {"D", ""},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(), 1, 1, 1, line), expected) << line;
    }
    MemoryPlotter plotter(unit_scale());
    EXPECT_EQ(plotter.feed({"T,2,1,0,", "D,3,1,0,0,0,"}), "PD1,0;\r\n");
}

TEST(Polygons, APenWidthOfZeroOrLessSendsOnlyThePenSelection) {
    for (int16_t width : {int16_t{0}, int16_t{-10}}) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(width), 2, 1, 0, "D,7,2,1,0,0,500,0,"),
                  "SP3;\r\n")
            << width;
    }
}

TEST(Polygons, FillThenOutlineWithTheirPens) {
    translator::Settings s = unit_scale();
    s.fill_enabled = 0;
    s.fill_white = 1;
    // White fill under -NF -FW, then the outline in the line pen; points (0,0) (48,0): K 2.
    EXPECT_EQ(test::draw_with_colors(s, 7, 1, 0, "D,7,2,1,0,0,48,0,"),
              "SP8;\r\nPU12,0;\r\nPD12,0,36,0;\r\nSP2;\r\nPU0,0;\r\nPD48,0;\r\n");
    // Default options, fill colour other than the line colour: no outline.
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 1, 0, "D,7,2,1,0,0,48,0,"),
              "SP3;\r\nPU12,0;\r\nPD12,0,36,0;\r\n");
    // Flag 0: outline only.
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 1, 0, "D,7,2,0,0,0,48,0,"),
              "SP2;\r\nPU0,0;\r\nPD48,0;\r\n");
}

}  // namespace
}  // namespace zmf::test
