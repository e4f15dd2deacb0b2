// The translator core: I, E, X, %, V, A, O, M, N, the mappings and pen selection.
#include <gtest/gtest.h>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;
using test::run_cases;

// The expected coordinates follow from the default mapping: x is multiplied by 0.4, and y is first
// subtracted from 29500. The point 100,200 thus becomes 40 and (29500 - 200) * 0.4 = 11720.
// Fractions are cut toward zero, so x -3 gives -1.2 and is sent as -1. Colour c is drawn with pen
// c + 1, which is why colour 3 sends SP4.
TEST(StateCommands, WorkedExamples) {
    // Each row holds a name, the lines fed and the whole output expected. The rows rely on
    // starting from a fresh state: "line types 0 and 3" expects no SP for colour 0, although the
    // row before it ends with colour 7 in hand.
    run_cases({
        {"initialise", {"I,0,"}, "IN;\r\nPA;\r\nVS10;\r\n"},
        {"road of one line", {"M,2,100,200,"}, "PU40,11720;\r\n"},
        {"I keeps a point list open without terminator",
         {"I,0,", "T,2,100,200,", "I,0,"},
         "IN;\r\nPA;\r\nVS10;\r\nSP1;\r\nPD40,11720IN;\r\nPA;\r\nVS10;\r\n"},
        {"line type 2 and colour 3",
         {"I,0,", "A,3,2,0,3,"},
         "IN;\r\nPA;\r\nVS10;\r\nL2;\r\nSP4;\r\n"},
        {"colour 7 is in hand after I",
         {"I,0,", "A,3,1,0,7,", "L,4,0,0,0,0,"},
         "IN;\r\nPA;\r\nVS10;\r\nL1;\r\nPU0,11800;\r\nPD0,11800;\r\n"},
        {"line types 0 and 3", {"A,3,0,0,0,", "A,3,3,0,0,"}, "L-1;\r\nL4;\r\n"},
        {"other or empty line type sends none",
         {"A,3,5,0,2,", "A,3,,0,3,", "A,3"},
         "SP3;\r\nSP4;\r\nSP1;\r\n"},
        {"origin of the point",
         {"M,2,0,0,", "M,2,1,0,", "M,2,-3,0,", "M,2,3,0,"},
         "PU0,11800;\r\nPU0,11800;\r\nPU-1,11800;\r\nPU1,11800;\r\n"},
        {"x field 40000 reads as -25536", {"M,2,40000,0,"}, "PU-10214,11800;\r\n"},
        {"V replaces the origin", {"V,2,100,200,", "V,2,10,20,", "M,2,0,0,"}, "PU4,11792;\r\n"},
        {"O sends nothing", {"O,1,3,", "O,1,5,"}, ""},
        {"E sends SP without pen", {"E,0,"}, "SP;\r\n"},
        {"X passes text through", {"X,-1,VS5;,"}, "VS5;"},
        {"X with escapes", {"X,-1,IN;\\n\\r,"}, "IN;\r\n"},
        {"field-form X sends nothing", {"X,2,abc,"}, ""},
        {"comment closes a point list",
         {"T,2,0,0,", "%,-1,note,", "T,2,0,0,"},
         "PD0,11800;\r\nPD0,11800"},
        {"dropped lines keep a point list open",
         {"T,2,0,0,", "", "t,2,0,0,", " %", "T,2,0,0,"},
         "PD0,11800,0,11800"},
        {"E, X, V, O, M, N close a point list",
         {"T,2,0,0,", "E,0,", "T,2,0,0,", "X,-1,,", "T,2,0,0,", "V,2,0,0,", "T,2,0,0,", "O,1,0,",
          "T,2,0,0,", "A,3,9,0,0,", "T,2,0,0,", "M,2,0,0,", "T,2,0,0,", "N,2,0,0,"},
         "PD0,11800;\r\nSP;\r\nPD0,11800;\r\nPD0,11800;\r\nPD0,11800;\r\n"
         "PD0,11800;\r\nPD0,11800;\r\nPU0,11800;\r\nPD0,11800;\r\nPU0,11800;\r\n"},
    });
}

// Only the pen number is masked: 9 & 7 is 1, which sends SP2, and -1 & 7 is 7, which sends SP8.
TEST(StateCommands, AColourOutsideTheTableTakesThePenOfItsLowThreeBits) {
    run_cases({
        {"colour 9 is pen of colour 1", {"A,3,0,0,9,"}, "L-1;\r\nSP2;\r\n"},
        {"colour -1 is pen of colour 7", {"A,3,0,0,-1,"}, "L-1;\r\nSP8;\r\n"},
    });
    MemoryPlotter plotter;
    plotter.feed({"A,3,0,0,9,"});
    // The state keeps the colour as it was given, 9 and not 1, so a comparison with the pen in
    // hand must use unmasked values.
    EXPECT_EQ(plotter.state().pen_color, 9);
    EXPECT_EQ(plotter.state().line_color, 9);
}

TEST(StateCommands, ALineColourAlreadyInHandSendsNoPen) {
    MemoryPlotter plotter;
    // The two colours start out different, so the A line really changes line_color to 4. No SP may
    // follow, because colour 4 is already in the pen; line type 9 sends nothing either.
    plotter.state().pen_color = 4;
    plotter.state().line_color = 1;
    EXPECT_EQ(plotter.feed({"A,3,9,0,4,", "L,4,0,0,0,0,"}), "PU0,11800;\r\nPD0,11800;\r\n");
    EXPECT_EQ(plotter.state().line_color, 4);
}

TEST(StateCommands, InitialiseResetsStateButNotCurrentPointOrText) {
    MemoryPlotter plotter;
    // A reference to the plotter's own state, so the checks after feed see what the command
    // changed.
    translator::TranslatorState& s = plotter.state();
    s.cur_x = 5;
    s.cur_y = 6;
    s.text_size = 100;
    s.view_x = 3;
    s.line_color = 2;
    s.polyline_open = 1;
    plotter.feed({"I,0,"});
    EXPECT_EQ(s.view_x, 0);
    EXPECT_EQ(s.line_color, 0);
    EXPECT_EQ(s.fill_color, 7);
    EXPECT_EQ(s.pen_color, 7);
    EXPECT_EQ(s.polyline_open, 0);
    EXPECT_EQ(s.cur_x, 5);
    EXPECT_EQ(s.cur_y, 6);
    EXPECT_EQ(s.text_size, 100);
}

TEST(StateCommands, InitialiseSendsThePenSpeedSetting) {
    translator::Settings settings;
    // A negative speed is passed on as it stands, with no clamping. The bare "I" also shows that
    // the command needs no fields.
    settings.pen_speed = -3;
    run_cases({{"speed", {"I"}, "IN;\r\nPA;\r\nVS-3;\r\n"}}, settings);
}

// E sends SP without a number, yet the state still names colour 3. A later draw in colour 3 would
// therefore send no new SP.
TEST(StateCommands, EndKeepsThePenInHand) {
    MemoryPlotter plotter;
    plotter.state().pen_color = 3;
    plotter.feed({"E,0,"});
    EXPECT_EQ(plotter.state().pen_color, 3);
}

// Each relative move is truncated on its own; the dropped fraction is not carried.
TEST(StateCommands, RelativeMovesTruncateOneByOne) {
    struct Move {
        int32_t from_x, from_y;
        const char* line;
        const char* expected;
    };
    // The step is added to the current point before the cut: -100 + 0.4 = -99.6 gives -99, where
    // cutting the step first would leave -100. In the last row the float 0.4 is slightly above
    // 0.4, so 100 - 5 * 0.4 falls just below 98 and gives 97.
    const Move moves[] = {
        {100, 0, "N,2,1,0,", "PU100,0;\r\n"},  {-100, 0, "N,2,1,0,", "PU-99,0;\r\n"},
        {0, 0, "N,2,0,1,", "PU0,0;\r\n"},      {0, 0, "N,2,0,-10,", "PU0,4;\r\n"},
        {0, 100, "N,2,-5,5,", "PU-2,97;\r\n"},
    };
    for (const Move& m : moves) {
        MemoryPlotter plotter;
        plotter.state().cur_x = m.from_x;
        plotter.state().cur_y = m.from_y;
        EXPECT_EQ(plotter.feed({m.line}), m.expected) << m.line;
    }
    // The point is stored already truncated, so three moves of 0.4 stay at 100; with the fraction
    // carried, the third would reach 101.
    MemoryPlotter plotter;
    plotter.state().cur_x = 100;
    EXPECT_EQ(plotter.feed({"N,2,1,0,", "N,2,1,0,", "N,2,1,0,"}),
              "PU100,0;\r\nPU100,0;\r\nPU100,0;\r\n");
}

// The origin is added to the x offset and subtracted from the y offset before scaling. With origin
// -1000,-1000, x is (1000 - 1000) * 0.4 = 0 and y is (28500 + 1000) * 0.4 = 11800.
TEST(StateCommands, OffsetsAndOriginEnterTheAbsoluteMapping) {
    translator::Settings settings;
    settings.x_offset = 1000;
    settings.y_offset = 28500;
    run_cases({{"offsets", {"M,2,0,0,"}, "PU400,11400;\r\n"},
               {"origin", {"V,2,-1000,-1000,", "M,2,0,0,"}, "PU0,11800;\r\n"}},
              settings);
}

// scale 0.4 is 13421773 / 2^25, so x * scale = 16 * 13421773 * x / 2^29 exactly: around
// 2^29, where the product outgrows a double's significand, it must still truncate exactly.
TEST(StateCommands, MappingIsExactAroundTwoToTheTwentyNinth) {
    const std::pair<int32_t, const char*> cases[] = {
        {(1 << 29) - 1, "PU214748367,11800;\r\n"},  // 214748368 - 0.4000000059...
        {1 << 29, "PU214748368,11800;\r\n"},
        {(1 << 29) + 1, "PU214748368,11800;\r\n"},  // 214748368 + 0.4000000059...
        {-(1 << 29) + 1, "PU-214748367,11800;\r\n"},
        {-(1 << 29), "PU-214748368,11800;\r\n"},
    };
    for (const auto& [offset, expected] : cases) {
        translator::Settings settings;
        // The large value comes in through the offset because a coordinate field cannot carry it:
        // fields wrap at 16 bits, as 40000 read as -25536 shows. The point itself is 0,0, so x is
        // the offset times the scale alone.
        settings.x_offset = offset;
        run_cases({{"offset", {"M,2,0,0,"}, expected}}, settings);
    }
}

TEST(StateCommands, MappingSumsWrapInThirtyTwoBits) {
    translator::Settings settings;
    settings.x_offset = 2147483647;
    // A scale of 1 lets the wrapped sum reach the output unchanged: 2147483647 + 1 becomes
    // -2147483648, and y shows the plain default offset of 29500.
    settings.scale = 1.0f;
    run_cases({{"wrap", {"M,2,1,0,"}, "PU-2147483648,29500;\r\n"}}, settings);
}

}  // namespace
}  // namespace zmf::test
