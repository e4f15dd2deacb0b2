// Circles and circle fill.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::unit_scale;
constexpr auto draw = test::draw_with_colors;

// One fill ring: the stroke out to (x, y) and the arc about the centre.
std::string ring(int32_t x, int32_t y, const std::string& centre) {
    return "PD" + std::to_string(x) + "," + std::to_string(y) + ";\r\nAA" + centre + ",360,5;\r\n";
}

TEST(Circles, RadiusTwoHundredGivesNineteenRings) {
    // Radius 500 is 200 plotter units at the default scale; the centre (0, 0) is (0, 11800).
    std::string expected = "PU0,11800;\r\n";
    for (int32_t rr = 190; rr >= 10; rr -= 10) {
        expected += ring(rr, 11800, "0,11800");
    }
    expected += "PU200,11800;\r\nPD;\r\nAA0,11800,360,5;\r\n";
    EXPECT_EQ(draw(translator::Settings{}, 2, 2, 2, "C,4,0,0,500,1,"), expected);
}

TEST(Circles, SmallRadiiGiveOneRingOrNone) {
    // Radius 38 maps to 15 (one ring of radius 5), radius 35 to 14 (none).
    EXPECT_EQ(draw(translator::Settings{}, 2, 1, 0, "C,4,0,0,38,1,"),
              "SP3;\r\nPU0,11800;\r\n" + ring(5, 11800, "0,11800"));
    EXPECT_EQ(draw(translator::Settings{}, 2, 1, 0, "C,4,0,0,35,1,"), "SP3;\r\nPU0,11800;\r\n");
}

TEST(Circles, StartPointsComeFromTheUnroundedCentre) {
    // x = -252 gives sx = -100.80000150..., cx = -100: the ring of radius 190 starts at 89.
    std::string left = draw(translator::Settings{}, 2, 2, 2, "C,4,-252,0,500,1,");
    std::string left_start = "PU-100,11800;\r\n" + ring(89, 11800, "-100,11800");
    EXPECT_EQ(left.substr(0, left_start.size()), left_start);
    EXPECT_NE(left.find("PU99,11800;\r\nPD;\r\nAA-100,11800,360,5;\r\n"), std::string::npos);
    std::string right = draw(translator::Settings{}, 2, 2, 2, "C,4,252,0,500,1,");
    std::string right_start = "PU100,11800;\r\n" + ring(290, 11800, "100,11800");
    EXPECT_EQ(right.substr(0, right_start.size()), right_start);
}

TEST(Circles, NegativeRadiusHasNoRingsAndOutlinesFromTheLeft) {
    EXPECT_EQ(draw(translator::Settings{}, 2, 2, 2, "C,4,0,0,-500,1,"),
              "PU0,11800;\r\nPU-200,11800;\r\nPD;\r\nAA0,11800,360,5;\r\n");
}

TEST(Circles, SmallPenWidthsReachTheCentre) {
    translator::Settings one;
    one.pen_width = 1;  // half is 0: the last ring has radius 0
    EXPECT_EQ(draw(one, 2, 1, 2, "C,4,0,0,8,1,"), "PU0,11800;\r\n" + ring(2, 11800, "0,11800") +
                                                      ring(1, 11800, "0,11800") +
                                                      ring(0, 11800, "0,11800"));
    translator::Settings three;
    three.pen_width = 3;  // half is 1
    EXPECT_EQ(draw(three, 2, 1, 2, "C,4,0,0,18,1,"),
              "PU0,11800;\r\n" + ring(4, 11800, "0,11800") + ring(1, 11800, "0,11800"));
}

TEST(Circles, APenWidthOfZeroOrLessDrawsNoRings) {
    for (int16_t width : {int16_t{0}, int16_t{-3}}) {
        translator::Settings s;
        s.pen_width = width;
        EXPECT_EQ(draw(s, 2, 1, 0, "C,4,0,0,500,1,"), "SP3;\r\nPU0,11800;\r\n") << width;
    }
}

TEST(Circles, FillAndOutlineDecisions) {
    const std::string outline = "PU200,11800;\r\nPD;\r\nAA0,11800,360,5;\r\n";
    // White fill under -NF -FW, then the outline in the line pen.
    translator::Settings nf_fw;
    nf_fw.fill_enabled = 0;
    nf_fw.fill_white = 1;
    std::string both = draw(nf_fw, 7, 1, 0, "C,4,0,0,500,1,");
    EXPECT_EQ(both.substr(0, 20), "SP8;\r\nPU0,11800;\r\nPD");
    EXPECT_EQ(both.substr(both.size() - outline.size() - 6), "SP2;\r\n" + outline);
    // Outline only, in every case, for flag 0.
    EXPECT_EQ(draw(translator::Settings{}, 7, 1, 0, "C,4,0,0,500,0,"), "SP2;\r\n" + outline);
    // A white fill without -FW and another line colour draws nothing.
    EXPECT_EQ(draw(translator::Settings{}, 7, 1, 0, "C,4,0,0,500,1,"), "");
    // -NF: the outline in the line colour, no fill.
    translator::Settings nf;
    nf.fill_enabled = 0;
    EXPECT_EQ(draw(nf, 2, 1, 0, "C,4,0,0,500,1,"), "SP2;\r\n" + outline);
    // A missing flag field asks for no fill; equal colours still outline.
    EXPECT_EQ(draw(translator::Settings{}, 3, 3, 3, "C,4,0,0,500,"), outline);
}

TEST(Circles, ClosesAPointListAndKeepsTheCurrentPoint) {
    MemoryPlotter plotter;
    EXPECT_EQ(plotter.feed({"T,2,0,0,", "C,4,0,0,500,0,", "N,2,0,0,"}),
              "PD0,11800;\r\n" + std::string("PU200,11800;\r\nPD;\r\nAA0,11800,360,5;\r\n") +
                  "PU0,11800;\r\n");
}

}  // namespace
}  // namespace zmf::test
