// Rectangles and rectangle fill.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::unit_scale;

// The worked example, with its corners given either way round: the fill is the same, the
// outline starts at the first corner given.
TEST(Rectangles, FillsTwoRingsThenOutlinesFromTheFirstCorner) {
    const std::string rings =
        "PU10,10;\r\n"
        "PD10,10,90,10,90,50,10,50,10,10;\r\n"
        "PD20,20,80,20,80,40,20,40,20,20;\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"B,5,0,0,100,-60,1,", rings + "PU0,0;\r\nPD100,0,100,60,0,60,0,0;\r\n"},
        {"B,5,100,0,0,-60,1,", rings + "PU100,0;\r\nPD0,0,0,60,100,60,100,0;\r\n"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 2, 2, line), expected) << line;
    }
}

// Edges of four digits, whose rings are formatted together, and of three and four digits:
// two rings each at pen width 10.
TEST(Rectangles, RingsOfThreeAndFourDigitNumbers) {
    const std::pair<const char*, std::string> cases[] = {
        {"B,5,1000,-1000,1060,-1050,1,",
         "PU1010,1010;\r\n"
         "PD1010,1010,1050,1010,1050,1040,1010,1040,1010,1010;\r\n"
         "PD1020,1020,1040,1020,1040,1030,1020,1030,1020,1020;\r\n"
         "PU1000,1000;\r\nPD1060,1000,1060,1050,1000,1050,1000,1000;\r\n"},
        {"B,5,985,-1000,1045,-1060,1,",
         "PU995,1010;\r\n"
         "PD995,1010,1035,1010,1035,1050,995,1050,995,1010;\r\n"
         "PD1005,1020,1025,1020,1025,1040,1005,1040,1005,1020;\r\n"
         "PU985,1000;\r\nPD1045,1000,1045,1060,985,1060,985,1000;\r\n"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 2, 2, line), expected) << line;
    }
}

TEST(Rectangles, ShapesTooSmallForARingSendOnlyTheStartOfTheFill) {
    const std::pair<const char*, const char*> cases[] = {
        {"B,5,0,0,20,-60,1,", "SP3;\r\nPU10,10;\r\n"},
        {"B,5,0,0,21,-22,1,", "SP3;\r\nPU10,10;\r\nPD10,10,11,10,11,12,10,12,10,10;\r\n"},
        {"B,5,0,0,0,-60,1,", "SP3;\r\nPU10,10;\r\n"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 1, 0, line), expected) << line;
    }
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 1, 1, 0, "B,5,0,0,0,-60,0,"),
              "SP2;\r\nPU0,0;\r\nPD0,0,0,60,0,60,0,0;\r\n");
}

// What is drawn by fill flag, options and colours. The rectangle is (0,0)-(30,30) with pen
// width 10: the fill is "PU10,10;" and one ring; pen 6 (colour 5) is in hand at the start.
TEST(Rectangles, FillAndOutlineDecisions) {
    const std::string fill_ring = "PU10,10;\r\nPD10,10,20,10,20,20,10,20,10,10;\r\n";
    const std::string outline = "PU0,0;\r\nPD30,0,30,30,0,30,0,0;\r\n";
    struct Row {
        const char* flag;
        int16_t fill_enabled, fill_white;
        int32_t fill, line;
        std::string expected;
    };
    const Row rows[] = {
        {"0", 1, 0, 2, 3, "SP4;\r\n" + outline},
        {"0", 1, 1, 7, 3, "SP4;\r\n" + outline},
        {"1", 1, 0, 2, 3, "SP3;\r\n" + fill_ring},
        {"1", 1, 0, 2, 2, "SP3;\r\n" + fill_ring + outline},
        {"1", 1, 1, 7, 3, "SP8;\r\n" + fill_ring},
        {"1", 0, 1, 7, 3, "SP8;\r\n" + fill_ring + "SP4;\r\n" + outline},
        {"1", 1, 0, 7, 3, ""},
        {"1", 1, 0, 7, 7, "SP8;\r\n" + outline},
        {"1", 0, 0, 2, 3, "SP4;\r\n" + outline},
        {"1", 0, 0, 7, 3, "SP4;\r\n" + outline},
        {"10", 1, 0, 2, 3, "SP3;\r\n" + fill_ring},
        {"x", 1, 0, 2, 3, ""},
        {"x", 1, 0, 2, 2, "SP3;\r\n" + outline},
        {"x", 0, 0, 2, 3, "SP4;\r\n" + outline},
        {"", 1, 0, 2, 3, ""},
        {"", 1, 0, 5, 5, outline},
    };
    for (const Row& r : rows) {
        translator::Settings s = unit_scale();
        s.fill_enabled = r.fill_enabled;
        s.fill_white = r.fill_white;
        std::string line = std::string("B,5,0,0,30,-30,") + r.flag + ",";
        EXPECT_EQ(test::draw_with_colors(s, r.fill, r.line, 5, line), r.expected)
            << line << " fill " << r.fill << " line " << r.line;
    }
    // A line without its fill flag field asks for no fill.
    EXPECT_EQ(test::draw_with_colors(unit_scale(), 2, 3, 5, "B,5,0,0,30,-30,"), "");
}

TEST(Rectangles, APenWidthOfZeroOrLessDrawsNoRings) {
    for (int16_t width : {int16_t{0}, int16_t{-5}}) {
        translator::Settings s = unit_scale();
        s.pen_width = width;
        std::string start = "PU" + std::to_string(width) + "," + std::to_string(width) + ";\r\n";
        EXPECT_EQ(test::draw_with_colors(s, 2, 3, 2, "B,5,0,0,100,-60,1,"), start) << width;
    }
}

TEST(Rectangles, ClosesAPointListAndKeepsTheCurrentPoint) {
    MemoryPlotter plotter(unit_scale());
    plotter.state().cur_x = 7;
    plotter.state().cur_y = 8;
    EXPECT_EQ(plotter.feed({"T,2,7,-8,", "B,5,0,0,30,-30,0,"}),
              "PD7,8;\r\nPU0,0;\r\nPD30,0,30,30,0,30,0,0;\r\n");
    EXPECT_EQ(plotter.state().cur_x, 7);
    EXPECT_EQ(plotter.state().cur_y, 8);
}

}  // namespace
}  // namespace zmf::test
