// The stream scanned as it goes out: the instruction scanner, whose pen selections and
// boundaries must not depend on where the stream's read blocks end, and where a sender may
// put its own bytes between the stream's.
#include "rdgl/stream_scanner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/helpers/test_bytes.hpp"

namespace rdgl {
namespace {

// A pen selection is found wherever a read block ends inside it, the last byte of a 64 KiB
// block among them; so is the boundary after it.
TEST(InstructionScanner, APenSelectionCutByABlockEndIsFound) {
    const std::size_t block = 1 << 16;
    std::string stream(block - 1, ' ');
    stream.replace(0, 10, "IN;PA;SP1;");
    stream += "SP2;PD1,1;";
    for (std::size_t cut : {block - 1, block, block + 1, block + 2}) {
        InstructionScanner scanner;
        std::vector<InstructionScanner::PenSelection> pens;
        scanner.feed(std::string_view(stream).substr(0, cut), 0, pens);
        // What the sender asks before it sends up to the block's end: a selection still
        // being read holds the sending up from its first letter on.
        EXPECT_EQ(scanner.pen_selection_open(), cut > block - 1) << cut;
        if (cut > block - 1) {
            EXPECT_EQ(scanner.open_instruction(), std::optional<uint64_t>(block - 1)) << cut;
        }
        scanner.feed(std::string_view(stream).substr(cut), cut, pens);
        ASSERT_EQ(pens.size(), 2u) << cut;
        EXPECT_EQ(pens[1].at, block - 1) << cut;
        EXPECT_EQ(pens[1].pen, 2) << cut;
        EXPECT_EQ(scanner.last_boundary(), stream.size()) << cut;
    }
}

TEST(InstructionScanner, TheTerminatorEndsTheInstructionInProgress) {
    const std::pair<const char*, const char*> cases[] = {
        {"PU1,2;", ""}, {"PU1,2", ";"}, {"LBAB", "\x03"}, {"LBAB\x03", ""}, {"SP", ";"},
    };
    for (const auto& [stream, terminator] : cases) {
        InstructionScanner scanner;
        std::vector<InstructionScanner::PenSelection> pens;
        scanner.feed(stream, 0, pens);
        EXPECT_EQ(scanner.terminator(), terminator) << zmf::test::escape(stream);
    }
}

// A device-control sequence is a unit of its own, read as the parser reads it: the pen
// selection straight after one is found, and the ";" among its parameters ends nothing.
TEST(InstructionScanner, ReadsDeviceControlSequencesAsTheParserDoes) {
    const struct {
        const char* stream;
        std::vector<int> pens;
        std::vector<uint64_t> at;
        uint64_t boundary;
    } cases[] = {
        {"PD10,0;\x1b.BSP1;", {1}, {10}, 14},
        {"PD10,0;\x1b.@100;1:SP2;", {2}, {16}, 20},
        {"\x1b.I81;;17:\x1b.N;19:IN;SP3;", {3}, {20}, 24},
        {"SP1\x1b.BSP2;", {1, 2}, {0, 6}, 10},
        // Cut inside the parameters: the last boundary is before the sequence.
        {"SP1;\x1b.I81;", {1}, {0}, 4},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= std::string_view(c.stream).size(); ++cut) {
            // Wherever the bytes are cut into two reads, the same.
            std::string_view stream(c.stream);
            InstructionScanner scanner;
            std::vector<InstructionScanner::PenSelection> pens;
            scanner.feed(stream.substr(0, cut), 0, pens);
            scanner.feed(stream.substr(cut), cut, pens);
            ASSERT_EQ(pens.size(), c.pens.size()) << zmf::test::escape(c.stream) << " cut " << cut;
            for (std::size_t k = 0; k < pens.size(); ++k) {
                EXPECT_EQ(pens[k].pen, c.pens[k]) << zmf::test::escape(c.stream);
                EXPECT_EQ(pens[k].at, c.at[k]) << zmf::test::escape(c.stream);
            }
            EXPECT_EQ(scanner.last_boundary(), c.boundary) << zmf::test::escape(c.stream);
        }
    }
}

// The longest clean prefix within a limit: never after a lone ESC, nor inside ESC . and its
// letter, nor inside a sequence's parameters before their ":".
TEST(EscapeTracker, CleanPlacesKeepPairsAndSequencesWhole) {
    struct Case {
        const char* bytes;
        std::size_t limit;
        std::size_t clean;
    };
    const Case cases[] = {
        {"AB\x1bKC", 3, 2},
        {"AB\x1bKC", 4, 4},
        {"\x1bK", 1, 0},
        {"\x1b\x1b.B", 1, 0},
        {"\x1b\x1b.B", 2, 2},  // ESC ESC is a pair of data bytes
        {"\x1b.B", 2, 0},
        {"\x1b.B", 3, 3},
        {"\x1b.I81;;17:PU", 9, 0},
        {"\x1b.I81;;17:PU", 10, 10},
        {"\x1b.I81;;17:PU", 12, 12},
        // Without parameters, the first byte that is none ends the sequence.
        {"\x1b.NPU", 3, 0},
        {"\x1b.NPU", 4, 4},
        // Each sequence that takes parameters keeps them whole: the configuration (@), the
        // handshake modes (H, I, N) and the output mode (M).
        {"\x1b.@1024;0:PU", 9, 0},
        {"\x1b.@1024;0:PU", 10, 10},
        {"\x1b.H81;;17:PU", 9, 0},
        {"\x1b.H81;;17:PU", 10, 10},
        {"\x1b.M10;;13:PU", 9, 0},
        {"\x1b.M10;;13:PU", 10, 10},
        {"\x1b.N10;19:PU", 8, 0},
        {"\x1b.N10;19:PU", 9, 9},
        // One that takes none ends after its letter.
        {"\x1b.K10;PU", 3, 3},
    };
    for (const Case& c : cases) {
        EscapeTracker tracker;
        EXPECT_EQ(tracker.clean_prefix(c.bytes, c.limit), c.clean)
            << zmf::test::escape(c.bytes) << " within " << c.limit;
    }
    // The shortest clean prefix: what must fit before anything can go.
    EXPECT_EQ(EscapeTracker().shortest_clean_prefix("\x1b.I81;;17:PU"), 10u);
    EXPECT_EQ(EscapeTracker().shortest_clean_prefix("\x1bKAB"), 2u);
    EXPECT_EQ(EscapeTracker().shortest_clean_prefix("\x1b."), 0u);
    // The state carries over from one piece to the next.
    EscapeTracker tracker;
    tracker.advance("LB\x1b");
    EXPECT_FALSE(tracker.clean());
    EXPECT_EQ(tracker.clean_prefix("K\x30\x21", 3), 3u);
    tracker.advance("K");
    EXPECT_TRUE(tracker.clean());
}

}  // namespace
}  // namespace rdgl
