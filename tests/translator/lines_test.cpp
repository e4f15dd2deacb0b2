// Lines, line-to runs and points.
#include <gtest/gtest.h>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::run_cases;
using test::unit_scale;

// T leaves its instruction without an ending so that the next T can append its pair; the next
// command of another kind sends the ";" and line end first. At unit scale x stays as given and y
// changes sign.
TEST(Lines, ALineToRunIsOnePenDownInstruction) {
    run_cases(
        {{"the run of three",
          {"M,2,100,-200,", "T,2,110,-200,", "T,2,110,-210,", "T,2,100,-210,", "L,4,0,0,5,-5,"},
          "PU100,200;\r\nPD110,200,110,210,100,210;\r\nPU0,0;\r\nPD5,5;\r\n"},
         {"end of input leaves the list open", {"T,2,1,-2,", "T,2,3,-4,"}, "PD1,2,3,4"},
         {"P closes the list", {"T,2,1,-2,", "P,2,7,-8,"}, "PD1,2;\r\nPU7,8;\r\nPU;\r\n"}},
        unit_scale());
}

// In the last case the rectangle has no size, so its fill sends only the pen and the starting
// move. That still leaves pen 3 in hand, and T must send SP1 before its PD.
TEST(Lines, PenSelection) {
    run_cases({
        {"after I the first T selects the line pen",
         {"I,0,", "T,2,0,0,"},
         "IN;\r\nPA;\r\nVS10;\r\nSP1;\r\nPD0,11800"},
        {"after I the first L selects the line pen",
         {"I,0,", "L,4,0,0,1000,0,"},
         "IN;\r\nPA;\r\nVS10;\r\nSP1;\r\nPU0,11800;\r\nPD400,11800;\r\n"},
        {"P selects no pen", {"I,0,", "P,2,0,0,"}, "IN;\r\nPA;\r\nVS10;\r\nPU0,11800;\r\nPU;\r\n"},
        {"T after a fill selects the line pen again",
         {"O,1,2,", "B,5,0,0,0,0,1,", "T,2,0,0,"},
         "SP3;\r\nPU10,11810;\r\nSP1;\r\nPD0,11800"},
    });
}

// Had L stored its end point, N would start from x = 400 instead of 100.
TEST(Lines, LineLeavesTheCurrentPointAlone) {
    // M leaves cur_x at 100 (250 * 0.4); the L draws elsewhere; N moves from 100.
    run_cases({{"N after L",
                {"M,2,250,0,", "L,4,0,0,1000,1000,", "N,2,0,0,"},
                "PU100,11800;\r\nPU0,11800;\r\nPD400,11400;\r\nPU100,11800;\r\n"}});
}

// 40000 wraps to -25536 in 16 bits, and times 0.4 that truncates to -10214. In "L,4,1000" no comma
// follows the 1000, so it counts as missing: the move goes to 0, not 400.
TEST(Lines, FieldsAreReadByTheFieldValueRule) {
    run_cases({
        {"count field does not matter",
         {"L,zz,0,0,1,0,", "L,,0,0,1,0,"},
         "PU0,11800;\r\nPD0,11800;\r\nPU0,11800;\r\nPD0,11800;\r\n"},
        {"40000, -0 and abc",
         {"P,2,40000,-0,", "P,2,abc,0,"},
         "PU-10214,11800;\r\nPU;\r\nPU0,11800;\r\nPU;\r\n"},
        {"missing fields read as 0", {"L,4,1000", "T"}, "PU0,11800;\r\nPD0,11800;\r\nPD0,11800"},
    });
}

TEST(Lines, LineToStoresTheCurrentPoint) {
    MemoryPlotter plotter(unit_scale());
    plotter.feed({"T,2,5,-6,"});
    EXPECT_EQ(plotter.state().cur_x, 5);
    EXPECT_EQ(plotter.state().cur_y, 6);
    EXPECT_EQ(plotter.state().polyline_open, 1);
    // The list is still open from the previous feed. P closes it but leaves the stored point at 5,
    // not 9.
    plotter.feed({"P,2,9,9,"});
    EXPECT_EQ(plotter.state().cur_x, 5);
    EXPECT_EQ(plotter.state().polyline_open, 0);
}

}  // namespace
}  // namespace zmf::test
