// The drawing check has teeth: a pair of streams that differ in one thing each, a thing the
// picture shows, is refused, each with its reason; and streams that draw the same in another
// order, colour on top kept, pass.
#include "optimise/drawing_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "optimise/plot_reading.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace zmf::optimise {
namespace {

constexpr const char* kStrokes = "its pen-down strokes differ from the input's";
constexpr const char* kLabels = "its labels differ from the input's";
constexpr const char* kOrder =
    "strokes of different pens that touch are drawn in another order than the input's "
    "(another colour would be on top)";

std::string why(const std::string& a, const std::string& b) {
    rdgl::PenTable pens;
    return compare_drawings(drawing_of(a, pens), drawing_of(b, pens)).message();
}

TEST(DrawingCheck, RefusesEachDifferenceWithItsReason) {
    const std::string head = "IN;SP1;PU0,0;PD100,0;SP2;PU0,500;";
    const struct {
        const char* name;
        std::string before;
        std::string after;
        const char* reason;
    } cases[] = {
        {"a stroke's pen", head + "SP2;PD100,500;", head + "SP3;PD100,500;", kStrokes},
        {"a stroke's line type", head + "PD100,500;", head + "L2;PD100,500;", kStrokes},
        {"a stroke's end point", head + "PD100,500;", head + "PD100,501;", kStrokes},
        {"a stroke drawn with no pen selected, before the first SP, or after SP0",
         "IN;PU0,0;PD100,0;SP1;PU0,5;PD9,5;", "IN;SP0;PU0,0;PD100,0;SP1;PU0,5;PD9,5;", kStrokes},
        {"a label's slant", head + "SL0.2;LBA\x03", head + "SL0.3;LBA\x03", kLabels},
        {"a label's direction", head + "DI1,0;LBA\x03", head + "DI0,1;LBA\x03", kLabels},
        {"a label's size", head + "SI0.2,0.3;LBA\x03", head + "SI0.2,0.4;LBA\x03", kLabels},
        {"a label's text", head + "LBA\x03", head + "LBB\x03", kLabels},
        {"a label's place", head + "LBA\x03", "IN;SP1;PU0,0;PD100,0;SP2;PU0,501;LBA\x03", kLabels},
        // The same two crossing lines, pen 2's on top, then pen 1's.
        {"the order of two pens where they touch", "IN;SP1;PU0,0;PD100,0;SP2;PU50,-50;PD50,50;",
         "IN;SP2;PU50,-50;PD50,50;SP1;PU0,0;PD100,0;", kOrder},
        {"the order of a stroke and a label of another pen over it",
         "IN;SP1;PU0,0;PD400,0;SP2;SI0.3,0.4;PU100,-20;LBA\x03",
         "IN;SP2;SI0.3,0.4;PU100,-20;LBA\x03SP1;PU0,0;PD400,0;", kOrder},
        {"more pen changes", "IN;SP1;PU0,0;PD100,0;PU0,9;PD9,9;",
         "IN;SP1;PU0,0;PD100,0;SP2;SP1;PU0,9;PD9,9;", "it changes pens more often than the input"},
        {"more time", "IN;SP1;PU0,0;PD100,0;PU0,9;PD9,9;",
         "IN;SP1;PU0,0;PD100,0;PU9999,9999;PU0,9;PD9,9;", "it takes longer than the input"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(why(c.before, c.after), c.reason) << c.name;
        EXPECT_EQ(why(c.before, c.before), "") << c.name;
    }
}

// Far apart, two pens may be drawn in either order; so may two lines of one pen that cross,
// and a line either way round: the strokes, characters and orders are the same. A falling
// pen-2 line over a rising pen-1 one keeps its place only as drawn.
TEST(DrawingCheck, FindsTheSameDrawingInAnotherOrder) {
    auto same = [](const std::string& a, const std::string& b) {
        rdgl::PenTable pens;
        Drawing x = drawing_of(a, pens);
        Drawing y = drawing_of(b, pens);
        return x.strokes == y.strokes && x.stroke_sum == y.stroke_sum &&
               x.stroke_mix == y.stroke_mix && x.orders == y.orders && x.order_sum == y.order_sum &&
               x.order_mix == y.order_mix;
    };
    EXPECT_TRUE(same("IN;SP1;PU0,0;PD100,0;SP2;PU5000,0;PD5100,0;",
                     "IN;SP2;PU5000,0;PD5100,0;SP1;PU0,0;PD100,0;"));
    EXPECT_TRUE(
        same("IN;SP1;PU0,0;PD100,100;PU0,100;PD100,0;", "IN;SP1;PU0,100;PD100,0;PU0,0;PD100,100;"));
    EXPECT_TRUE(same("IN;SP1;PU0,0;PD100,100;", "IN;SP1;PU100,100;PD0,0;"));
    EXPECT_FALSE(same("IN;SP1;PU0,0;PD100,100;SP2;PU0,100;PD100,0;",
                      "IN;SP2;PU0,100;PD100,0;SP1;PU0,0;PD100,100;"));
    EXPECT_EQ(why("IN;SP1;PU0,0;PD100,100;SP2;PU0,100;PD100,0;",
                  "IN;SP2;PU0,100;PD100,0;SP1;PU0,0;PD100,100;"),
              kOrder);
}

// The reading keeps in order whatever the check finds touching: a stroke 0.5 plotter units
// beyond the check's reach is in the reading's.
TEST(DrawingCheck, TheReadingReachesFurtherThanTheCheck) {
    rdgl::PenTable pens;
    ASSERT_TRUE(set_pen_width(pens, 2, "1.0").ok());
    EXPECT_DOUBLE_EQ(reading_reach(pens, 1, 2), reach_of(1.0, 0.3) + 0.5);
    EXPECT_DOUBLE_EQ(reach_of(1.0, 0.3), 1.0 * 40 * std::sqrt(2.0) + 1);
}

}  // namespace
}  // namespace zmf::optimise
