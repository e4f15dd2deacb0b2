// The optimiser on small streams whose best order can be worked out by hand: the bytes it
// writes, element by element.
#include "optimise/optimiser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rdgl::optimise {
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
        // (1000 against 1000.05); pen changes 4 -> 3, travel 4012 -> 4005.
        {"pens grouped, a line drawn backwards",
         "IN;SP1;PU0,0;PD100,0;SP2;PU0,1000;PD100,1000;SP1;PU0,2000;PD100,2000;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPD100,0;PU100,2000;\r\nPD0,2000;\r\nSP2;\r\nPU0,1000;\r\nPD100,1000;"
         "SP0;\r\nPU0,0;\r\n"},
        // Pen 2's vertical line crosses the first pen 1 line (it is drawn after it) and not
        // the second, which may come before it: pen 1's two lines together (the second from
        // its end, 600 against 721), then pen 2 from its end (141 against 1104).
        {"a line of another pen drawn over one stays after it, not after the others",
         "IN;SP1;PU0,0;PD1000,0;SP2;PU500,-500;PD500,500;SP1;PU600,600;PD1000,600;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPD1000,0;PU1000,600;\r\nPD600,600;\r\nSP2;\r\nPU500,500;\r\nPD500,-500;\r\n"
         "SP0;\r\nPU0,0;\r\n"},
        // Now the second pen 1 line crosses pen 2's line too: it must stay above it, and the
        // input's order is the only one.
        {"a line drawn over another pen's stays after it",
         "IN;SP1;PU0,0;PD1000,0;SP2;PU500,-500;PD500,500;SP1;PU0,400;PD1000,400;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPD1000,0;SP2;\r\nPU500,-500;\r\nPD500,500;SP1;\r\nPU0,400;\r\n"
         "PD1000,400;SP0;\r\nPU0,0;\r\n"},
        // The unknown ZZ is a barrier: the last pen 1 line stays after it, though it would
        // join the first. Before ZZ the plotter is as the input has it (pen 2, down at the
        // end of its line). The last line is drawn from its end, nearer with the
        // move home counted (5000 against 5000.5).
        {"nothing moves across an instruction the optimiser does not know",
         "IN;SP1;PU0,0;PD10,0;SP2;PU0,5000;PD10,5000;ZZ1;SP1;PU0,100;PD10,100;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPD10,0;SP2;\r\nPU0,5000;\r\nPD10,5000;ZZ1;SP1;\r\nPU10,100;\r\nPD0,100;\r\n"
         "SP0;\r\nPU0,0;\r\n"},
        // A solid line from (1000,20) to (0,20) after the pen stopped at (0,10): drawn from
        // its end, 10 away.
        {"a solid line is drawn backwards where its end is nearer",
         "IN;SP1;PU0,0;PD0,10;PU1000,20;PD0,20;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nPD0,10;PU0,20;\r\nPD1000,20;\r\nSP0;\r\nPU0,0;\r\n"},
        {"never backwards with --no-reverse",
         "IN;SP1;PU0,0;PD0,10;PU1000,20;PD0,20;SP0;PU0,0;",
         {.reverse = false},
         "IN;SP1;\r\nPD0,10;PU1000,20;\r\nPD0,20;SP0;\r\nPU0,0;\r\n"},
        // The same line dashed keeps its direction, so that its dashes start where they did:
        // it goes first (1000.2 + 10 against 1000.05 + 20, with the move home), and the solid
        // line from its end; the pen is lifted at the end, where the input left it.
        {"a dashed line is never drawn backwards",
         "IN;SP1;PU0,0;PD0,10;L2;PU1000,20;PD0,20;L-1;SP0;PU0,0;",
         {},
         "IN;SP1;\r\nL2;\r\nPU1000,20;\r\nPD0,20;L-1;\r\nPU0,10;\r\nPD0,0;\r\nSP0;\r\nPU;\r\n"},
    };
    for (const auto& c : cases) {
        OptimiseResult result = optimise_stream(c.input, c.options);
        EXPECT_FALSE(result.kept_as_written) << c.name << ": " << result.why_kept;
        EXPECT_EQ(result.stream, c.output) << c.name;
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
    ASSERT_EQ(result.barriers.size(), 1u);
    EXPECT_EQ(result.barriers[0].kind, BarrierKind::initialise);
    EXPECT_EQ(result.elements, 3);
}

TEST(Optimiser, EachKindOfBarrierIsFoundWhereItIs) {
    const struct {
        const char* name;
        std::string input;
        uint64_t offset;
        BarrierKind kind;
    } cases[] = {
        {"an unknown instruction", "SP1;PD10,0;IW0,0,10,10;PD0,0;", 11, BarrierKind::unknown},
        {"an escape sequence", "SP1;PD10,0;\x1b.B;PD0,0;", 11, BarrierKind::not_read},
        {"a label with a line feed", "SP1;PD10,0;LBA\nB\x03PD0,0;", 11, BarrierKind::label_control},
        {"a label without its end", "SP1;PD10,0;LBAB", 11, BarrierKind::incomplete_label},
        {"the first speed after lines at the plotter's own", "SP1;PD10,0;VS5;PD0,0;", 11,
         BarrierKind::first_speed},
        {"the first size after labels in the plotter's own", "SP1;LBA\x03SI0.3,0.4;LBB\x03", 8,
         BarrierKind::first_size},
        {"a coordinate beyond the plotter's", "SP1;PD10,0;PD99999999999,0;PD0,0;", 11,
         BarrierKind::not_read},
    };
    for (const auto& c : cases) {
        OptimiseResult result = optimise_stream(c.input, {});
        ASSERT_EQ(result.barriers.size(), 1u) << c.name;
        EXPECT_EQ(result.barriers[0].offset, c.offset) << c.name;
        EXPECT_EQ(result.barriers[0].kind, c.kind) << c.name;
        EXPECT_FALSE(result.kept_as_written) << c.name << ": " << result.why_kept;
    }
}

// A stream that speeds up before its first lines moves none of them across the VS; one that
// sets its speed first may reorder them freely.
TEST(Optimiser, ASpeedGivenFirstIsNoBarrier) {
    OptimiseResult result = optimise_stream("VS5;SP1;PD10,0;VS8;PD0,0;", {});
    EXPECT_TRUE(result.barriers.empty());
}

}  // namespace
}  // namespace rdgl::optimise
