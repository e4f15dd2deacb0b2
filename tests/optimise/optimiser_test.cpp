// The optimiser on small streams whose best order can be worked out by hand: the bytes it
// writes, element by element, and where it finds each kind of barrier.
#include "optimise/optimiser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::optimise {
namespace {

TEST(Optimiser, WritesTheOrderWorkedOutByHand) {
    const struct {
        const char* name;
        std::string input;
        OptimiseOptions options;
        std::string output;
    } cases[] = {
        // Pen 1, pen 2, pen 1, far apart: both pen 1 lines first, the second drawn from its
        // end, which is nearer (2000 against 2002.5 plotter units), then pen 2 from its start
        // (1000 against 1000.05); pen changes 4 -> 3. The first line gets its PU, though the
        // pen stands there by the model.
        {"pens grouped, a line drawn backwards",
         "IN;SP1;PU0,0;PD100,0;SP2;PU0,1000;PD100,1000;SP1;PU0,2000;PD100,2000;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD100,0;PU100,2000;\r\nPD0,2000;\r\nSP2;\r\nPU0,1000;\r\n"
         "PD100,1000;SP0;\r\nPU0,0;\r\n"},
        // Pen 2's vertical line crosses the first pen 1 line (it is drawn after it) and not
        // the second, which may come before it: pen 1's two lines together (the second from
        // its end, 600 against 721), then pen 2 from its end (141 + 707 home against
        // 1104 + 707).
        {"a line of another pen drawn over one stays after it, not after the others",
         "IN;SP1;PU0,0;PD1000,0;SP2;PU500,-500;PD500,500;SP1;PU600,600;PD1000,600;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD1000,0;PU1000,600;\r\nPD600,600;\r\nSP2;\r\nPU500,500;\r\n"
         "PD500,-500;\r\nSP0;\r\nPU0,0;\r\n"},
        // Now the second pen 1 line crosses pen 2's line too: it must stay above it, and the
        // input's order is the only one.
        {"a line drawn over another pen's stays after it",
         "IN;SP1;PU0,0;PD1000,0;SP2;PU500,-500;PD500,500;SP1;PU0,400;PD1000,400;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD1000,0;SP2;\r\nPU500,-500;\r\nPD500,500;SP1;\r\nPU0,400;\r\n"
         "PD1000,400;SP0;\r\nPU0,0;\r\n"},
        // The unknown ZZ may have done anything: it and all after it (there is no IN after
        // it) are written as the input has them, after the plotter is set as the input has
        // it there (pen 2, down at the end of its line, as it is already).
        {"nothing is taken on trust after an instruction the optimiser does not know",
         "IN;SP1;PU0,0;PD10,0;SP2;PU0,5000;PD10,5000;ZZ1;SP1;PU0,100;PD10,100;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD10,0;SP2;\r\nPU0,5000;\r\nPD10,5000;"
         "ZZ1;SP1;PU0,100;PD10,100;SP0;PU0,0;"},
        // Up to the next IN only: after it the order is free again, and the first line after
        // it gets its pen (given again: SP1, though the model has it in hand) and its PU. The
        // near line goes first, forwards (14.1), then the far one from its end (2970.4), then
        // home (3000): 5984.6 against 6037.9 as written.
        {"after an instruction the optimiser does not know, up to the next IN",
         "IN;SP1;PU0,0;PD10,0;zz;SP2;PU0,50;PD10,50;IN;SP1;PU3000,0;PD3000,10;PU20,60;PD30,60;"
         "PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD10,0;zz;SP2;PU0,50;PD10,50;IN;SP1;\r\nPU20,60;\r\nPD30,60;"
         "PU3000,10;\r\nPD3000,0;\r\nPU0,0;\r\n"},
        // A solid line from (1000,20) to (0,20) after the pen stopped at (0,10): drawn from
        // its end, 10 away.
        {"a solid line is drawn backwards where its end is nearer",
         "IN;SP1;PU0,0;PD0,10;PU1000,20;PD0,20;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD0,10;PU0,20;\r\nPD1000,20;\r\nSP0;\r\nPU0,0;\r\n"},
        {"never backwards with --no-reverse",
         "IN;SP1;PU0,0;PD0,10;PU1000,20;PD0,20;SP0;PU0,0;",
         {.reverse = false},
         "IN;SP1;\r\nPU0,0;\r\nPD0,10;PU1000,20;\r\nPD0,20;SP0;\r\nPU0,0;\r\n"},
        // The same line dashed keeps its direction, so that its dashes start where they did:
        // it goes first (1000.2 + 10 against 1000.05 + 20, with the move home), and the solid
        // line from its end; the pen is lifted at the end, where the input left it.
        {"a dashed line is never drawn backwards",
         "IN;SP1;PU0,0;PD0,10;L2;PU1000,20;PD0,20;L-1;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nL2;\r\nPU1000,20;\r\nPD0,20;L-1;\r\nPU0,10;\r\nPD0,0;\r\nSP0;\r\nPU;\r\n"},
        // Two dashed lines of pen 1 with no line type between them are one element, kept
        // whole and in order with the pen-up move between them: the solid line goes after
        // them, forwards (4991 against 5090 backwards), as written.
        {"dashed paths of one pen and line type are one element",
         "IN;SP1;PU0,0;L2;PD100,0;PU0,5000;PD100,5000;L-1;PU0,10;PD100,10;",
         {},
         "IN;SP1;\r\nL2;\r\nPU0,0;\r\nPD100,0;PU0,5000;PD100,5000;L-1;\r\nPU0,10;\r\n"
         "PD100,10;"},
        // A square that begins at (1000,1000) is started at its vertex (0,0), where the pen
        // stands, and drawn round from there; then the line beside it, 10 away, where the
        // input ends: 10 against 2831.9 as written.
        {"a closed path is started at its best vertex",
         "IN;SP1;PU1000,1000;PD1000,0,0,0,0,1000,1000,1000;PU-10,0;PD-10,-500;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD0,1000,1000,1000,1000,0,0,0;\r\nPU-10,0;\r\nPD-10,-500;"},
        // A line that starts where another ends is drawn on from it with the pen down: the
        // two first (0), then the far one (583.1), then back to where the input ends
        // (721.1): 1304.2 against 1319.5 as written.
        {"paths that meet are drawn as one",
         "IN;SP1;PU0,0;PD100,0;PU500,500;PD600,600;PU100,0;PD200,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD100,0;PD200,0;PU500,500;\r\nPD600,600;PU200,0;\r\nPD;\r\n"},
        // A query only fixes the order: after it, the first element gets its pen again and
        // an absolute PU, though the writer has them already. The near line first (14.1),
        // the far one from its end (890.2), home (900): 1804.4 against 1821.7 as written.
        {"a query only fixes the order",
         "IN;SP1;PU0,0;PD10,0;\x1b.BPU0,900;PD10,900;PU20,10;PD30,10;PU0,0;",
         {},
         "IN;SP1;\r\nPU0,0;\r\nPD10,0;\x1b.BSP1;\r\nPU20,10;\r\nPD30,10;PU10,900;\r\n"
         "PD0,900;\r\nPU0,0;\r\n"},
    };
    for (const auto& c : cases) {
        OptimiseResult result = optimise_stream(c.input, c.options);
        EXPECT_FALSE(result.kept_as_written) << c.name << ": " << result.why_kept;
        EXPECT_EQ(zmf::test::escape(result.stream), zmf::test::escape(c.output)) << c.name;
    }
}

TEST(Optimiser, PenChangesTravelAndTimeAreReportedBeforeAndAfter) {
    OptimiseResult result = optimise_stream(
        "IN;SP1;PU0,0;PD100,0;SP2;PU0,1000;PD100,1000;SP1;PU0,2000;PD100,2000;SP0;PU0,0;", {});
    EXPECT_EQ(result.before.statistics.pen_changes, 4);
    EXPECT_EQ(result.after.statistics.pen_changes, 3);
    // 1004.99 + 1004.99 + 2002.50 before; 2000 + 1000 + 1004.99 after.
    EXPECT_NEAR(result.before.statistics.pen_up, 4012.48, 0.01);
    EXPECT_NEAR(result.after.statistics.pen_up, 4004.99, 0.01);
    // Each pen change at a carousel's 4 s.
    EXPECT_DOUBLE_EQ(result.before.statistics.pen_change_seconds, 16);
    EXPECT_DOUBLE_EQ(result.after.statistics.pen_change_seconds, 12);
    ASSERT_EQ(result.barriers.size(), 1u);
    EXPECT_EQ(result.barriers[0].kind, BarrierKind::initialise);
    EXPECT_EQ(result.elements, 3);
}

// Two pens in three rows, each row a pen-1 line and a pen-2 line 0.75 mm apart (not touching),
// the first pen-2 line over the first pen-1 line, written pen by pen in turn: 6 pen changes.
// Drawn pen 1, then pen 2, it takes the first pen and one change, and pen 2 stays on top; the
// travel grows (each pen goes down the rows and back), and four changes are worth more.
TEST(Optimiser, TwoPensThatCrossOnceTakeOneChange) {
    std::string stream = "IN;SP1;PU0,0;PD100,0;SP2;PU50,-100;PD50,100;";
    stream += "SP1;PU0,3000;PD100,3000;SP2;PU0,3030;PD100,3030;";
    stream += "SP1;PU0,6000;PD100,6000;SP2;PU0,6030;PD100,6030;";
    OptimiseResult result = optimise_stream(stream, {});
    EXPECT_FALSE(result.kept_as_written) << result.why_kept;
    EXPECT_EQ(result.before.statistics.pen_changes, 6);
    EXPECT_EQ(result.after.statistics.pen_changes, 2);
    EXPECT_GT(result.after.statistics.pen_up, result.before.statistics.pen_up);
    EXPECT_LT(result.after.statistics.seconds(), result.before.statistics.seconds());
    // Every pen-1 line is drawn (either way round) before the first pen-2 line.
    std::size_t first_pen_2 = result.stream.find("SP2");
    for (const char* y : {"0;", "3000;", "6000;"}) {
        std::size_t forwards = result.stream.find(std::string("PD100,") + y);
        std::size_t backwards = result.stream.find(std::string("PD0,") + y);
        EXPECT_LT(std::min(forwards, backwards), first_pen_2) << y;
    }
}

// A short falling pen-2 line crosses a rising pen-1 line near its foot, and is drawn after it:
// it stays after it. Pen 2's two far lines go first and pen 1's two lines together, then the
// crossing line: 3 pen changes of the input's 5. (Taken for the other diagonal of its box,
// the rising line would not come near the falling one, which would go with the others.)
TEST(Optimiser, AFallingLineOverARisingOneOfAnotherPenStaysOnTop) {
    const std::string stream =
        "IN;SP2;PU1000,1000;PD1100,1000;SP1;PU0,0;PD100,100;SP2;PU0,30;PD30,0;SP1;PU2010,2000;"
        "PD2100,2000;SP2;PU3000,3000;PD3100,3000;";
    OptimiseResult result = optimise_stream(stream, {});
    EXPECT_FALSE(result.kept_as_written) << result.why_kept;
    EXPECT_EQ(result.before.statistics.pen_changes, 5);
    EXPECT_EQ(result.after.statistics.pen_changes, 3);
    std::size_t rising = std::min(result.stream.find("PD100,100"), result.stream.find("PD0,0"));
    std::size_t falling = std::min(result.stream.find("PD30,0"), result.stream.find("PD0,30"));
    EXPECT_LT(rising, falling) << zmf::test::escape(result.stream);
}

// Labels of three pens, each pen's in a region of its own, written pen after pen in turn:
// each pen is taken once (three passes), though there are thousands of labels.
TEST(Optimiser, ThreePensOfLabelsDrawnApartTakeThreePasses) {
    std::string stream = "IN;SI0.2,0.3;";
    for (int round = 0; round < 2000; ++round) {
        for (int pen = 1; pen <= 3; ++pen) {
            int x = pen * 100000 + (round % 50) * 400;
            int y = (round / 50) * 400;
            stream += "SP" + std::to_string(pen) + ";PU" + std::to_string(x) + "," +
                      std::to_string(y) + ";LBA\x03";
        }
    }
    OptimiseResult result = optimise_stream(stream, {});
    EXPECT_FALSE(result.kept_as_written) << result.why_kept;
    EXPECT_EQ(result.before.statistics.pen_changes, 6000);
    EXPECT_EQ(result.after.statistics.pen_changes, 3);
}

TEST(Optimiser, EachKindOfBarrierIsFoundWhereItIs) {
    const struct {
        const char* name;
        std::string input;
        uint64_t offset;
        BarrierKind kind;
        const char* mnemonic;
    } cases[] = {
        {"an unknown instruction", "IN;SP1;PU0,0;PD10,0;IW0,0,10,10;PD0,0;", 20,
         BarrierKind::unknown, "IW"},
        {"an instruction in lower case", "IN;SP1;PU0,0;PD10,0;pu5,5;PD0,0;", 20,
         BarrierKind::lower_case, "pu"},
        {"text that is no instruction", "IN;SP1;PU0,0;PD10,0;+-+;PD0,0;", 20, BarrierKind::not_read,
         ""},
        {"a query", "IN;SP1;PU0,0;PD10,0;\x1b.BPD0,0;", 20, BarrierKind::device_control, ""},
        {"a device-control sequence of unknown effect", "IN;SP1;PU0,0;PD10,0;\x1b.KPD0,0;", 20,
         BarrierKind::unknown_device_control, "ESC . K"},
        {"a label with a line feed", "IN;SP1;PU0,0;PD10,0;LBA\nB\x03PD0,0;", 20,
         BarrierKind::label_control, "LB"},
        {"a label without its end", "IN;SP1;PU0,0;PD10,0;LBAB", 20, BarrierKind::incomplete_label,
         "LB"},
        {"the first speed after lines at the plotter's own", "IN;SP1;PU0,0;PD10,0;VS5;PD0,0;", 20,
         BarrierKind::first_state, "VS"},
        {"the first size after labels in the plotter's own",
         "IN;SP1;PU0,0;LBA\x03SI0.3,0.4;LBB\x03", 17, BarrierKind::first_state, "SI"},
        {"the first pen after lines with the plotter's", "IN;PU0,0;PD10,0;SP1;PD0,0;", 16,
         BarrierKind::first_state, "SP"},
        {"lines from where the pen happened to be", "IN;SP1;PD10,0;PU0,0;PD5,5;", 7,
         BarrierKind::unplaced, ""},
        {"an instruction cut by the end of the stream", "IN;SP1;PU0,0;PD10,0;PD5,5", 20,
         BarrierKind::cut, ""},
        {"a coordinate beyond the plotter's", "IN;SP1;PU0,0;PD10,0;PD99999999999,0;PD0,0;", 20,
         BarrierKind::not_read, ""},
    };
    for (const auto& c : cases) {
        OptimiseResult result = optimise_stream(c.input, {});
        ASSERT_EQ(result.barriers.size(), 2u) << c.name;
        EXPECT_EQ(result.barriers[1].offset, c.offset) << c.name;
        EXPECT_EQ(result.barriers[1].kind, c.kind) << c.name;
        EXPECT_EQ(result.barriers[1].mnemonic, c.mnemonic) << c.name;
        EXPECT_FALSE(result.kept_as_written) << c.name << ": " << result.why_kept;
    }
}

// A stream that speeds up before its first lines moves none of them across the VS; one that
// sets its speed first may reorder them freely.
TEST(Optimiser, ASpeedGivenFirstIsNoBarrier) {
    OptimiseResult result = optimise_stream("VS5;SP1;PU0,0;PD10,0;VS8;PD0,0;", {});
    EXPECT_TRUE(result.barriers.empty());
}

}  // namespace
}  // namespace zmf::optimise
