// The stream's index, as the sender uses it: where instructions end, where pens are selected,
// where the sender's own bytes may go, what ends the instruction in progress, and what a
// resume cannot restore; and, over the fixtures and the fuzz corpus, that its places are the
// parser's and the model's.
#include "rdgl/stream_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "rdgl/stream_parser.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace zmf::rdgl {
namespace {

StreamIndex index_of(std::string_view stream) {
    return StreamIndex::of(stream, PenTable{});
}

std::vector<uint64_t> boundaries_of(std::string_view stream) {
    StreamIndex index = index_of(stream);
    std::vector<uint64_t> found;
    for (uint64_t at = 0; at <= stream.size(); ++at) {
        if (index.boundary(at)) {
            found.push_back(at);
        }
    }
    return found;
}

// Pen selections are found by where they begin, wherever the stream's blocks would end.
TEST(StreamIndex, PenSelectionsAreFoundWhereTheyBegin) {
    const std::size_t block = 1 << 16;
    std::string stream(block - 1, ' ');
    stream.replace(0, 10, "IN;PA;SP1;");
    stream += "SP2;PD1,1;SP;SP0;SP-3;";
    StreamIndex index = index_of(stream);
    ASSERT_EQ(index.pens().size(), 5u);
    EXPECT_EQ(index.pens()[0].at, 6u);
    EXPECT_EQ(index.pens()[0].pen, 1);
    EXPECT_EQ(index.pens()[1].at, block - 1);
    EXPECT_EQ(index.pens()[1].pen, 2);
    // "SP;", "SP0;" and a negative pen leave no pen in hand.
    for (std::size_t k = 2; k < 5; ++k) {
        EXPECT_EQ(index.pens()[k].pen, 0) << k;
    }
    EXPECT_EQ(index.first_pen_from(7), 1u);
    EXPECT_EQ(index.first_pen_from(block - 1), 1u);
    EXPECT_EQ(index.first_pen_from(stream.size()), 5u);
}

TEST(StreamIndex, BoundariesAreWhereInstructionsEnd) {
    const struct {
        const char* stream;
        std::vector<uint64_t> boundaries;
    } cases[] = {
        // After the ";", and after each blank or ";" that follows.
        {"PU;  PD;", {0, 3, 4, 5, 8}},
        // Where the next mnemonic begins, without a ";".
        {"PUPD;", {0, 2, 5}},
        {"SP2PU;", {0, 3, 6}},
        // A label runs to its ETX, whatever it holds.
        {"LBA;B\x03PU;", {0, 6, 9}},
        // A device-control sequence is a unit of its own, its ";" included.
        {"PD10,0;\x1b.BSP1;", {0, 7, 10, 14}},
        {"SP1\x1b.BSP2;", {0, 3, 6, 10}},
        {"\x1b.I81;;17:IN;", {0, 10, 13}},
        // Passed-over text runs to its ";" or line end.
        {"PU;xyz\nPD;", {0, 3, 7, 10}},
        // An instruction cut by the end of the stream: only the end.
        {"PU;PD1,", {0, 3, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundaries_of(c.stream), c.boundaries) << zmf::test::escape(c.stream);
    }
    StreamIndex index = index_of("PU;  PD;");
    EXPECT_EQ(index.boundary_at_or_before(2), 0u);
    EXPECT_EQ(index.boundary_at_or_before(7), 5u);
    EXPECT_EQ(index.boundary_at_or_before(8), 8u);
    EXPECT_EQ(index.boundary_at_or_before(100), 8u);
}

// Boundaries past the first 64 places, over many words of bits.
TEST(StreamIndex, TheLastBoundaryIsFoundFarBack) {
    std::string stream = "PU;LB" + std::string(1000, 'x') + "\x03";
    StreamIndex index = index_of(stream);
    EXPECT_EQ(index.boundary_at_or_before(stream.size() - 1), 3u);
    EXPECT_EQ(index.boundary_at_or_before(stream.size()), stream.size());
    EXPECT_EQ(index.next_clean_boundary(4, stream.size() - 1), std::nullopt);
    EXPECT_EQ(index.next_clean_boundary(4, stream.size()), stream.size());
    EXPECT_EQ(index.next_clean_boundary(3, stream.size()), 3u);
}

TEST(StreamIndex, TheTerminatorEndsTheInstructionInProgress) {
    const struct {
        const char* stream;
        uint64_t at;
        const char* terminator;
    } cases[] = {
        {"PU1,2;", 6, ""},
        {"PU1,2;", 5, ";"},
        {"LBAB", 4, "\x03"},
        {"LBAB\x03", 5, ""},
        {"LBAB\x03", 2, "\x03"},
        {"LBAB", 1, ";"},
        {"SP1;", 3, ";"},
        {"PU;\x1b.B", 5, ""},
        // Inside a label, an ESC pair of the label is still the label's.
        {"LB\x1bK\x30\x21\x03", 3, "\x03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index_of(c.stream).terminator(c.at), c.terminator)
            << zmf::test::escape(c.stream) << " at " << c.at;
    }
}

// Clean places, one character for each place between the bytes (the first before them):
// "." where the sender's own bytes may go, "x" where a pair or sequence of the stream is open.
TEST(StreamIndex, CleanPlacesKeepPairsAndSequencesWhole) {
    const struct {
        const char* stream;
        const char* places;
    } cases[] = {
        {"AB\x1bKC", "...x.."},
        {"\x1b\x1b.B", ".x..."},  // ESC ESC is a pair of data bytes
        {"\x1b.B", ".xx."},
        {"\x1b.I81;;17:PU", ".xxxxxxxxx..."},
        // Without parameters, the first byte that is none ends the sequence.
        {"\x1b.NPU", ".xxx.."},
        {"\x1b.N10;19:PU", ".xxxxxxxx..."},
        {"\x1b.@1024;0:PU", ".xxxxxxxxx..."},
        {"\x1b.H81;;17:PU", ".xxxxxxxxx..."},
        {"\x1b.M10;;13:PU", ".xxxxxxxxx..."},
        // One that takes none ends after its letter.
        {"\x1b.K10;PU", ".xx......"},
        // In a label too.
        {"LB\x1bK\x30\x21\x03", "...x...."},
        // A lone ESC at the end.
        {"PU;\x1b", "....x"},
    };
    for (const auto& c : cases) {
        StreamIndex index = index_of(c.stream);
        std::string places;
        for (uint64_t at = 0; at <= std::string_view(c.stream).size(); ++at) {
            places += index.clean(at) ? '.' : 'x';
        }
        EXPECT_EQ(places, c.places) << zmf::test::escape(c.stream);
    }
}

TEST(StreamIndex, NamesTheFirstInstructionTheModelCannotFollow) {
    StreamIndex index = index_of("PU;\x1b.KPD;xy;\x1b.Z");
    EXPECT_EQ(index.unfollowed_before(3), "");
    EXPECT_EQ(index.unfollowed_before(4), "ESC . K");
    EXPECT_EQ(index.unfollowed_before(16), "ESC . K");
    EXPECT_EQ(index_of("PU;xy;PD;").unfollowed_before(6), "xy");
    EXPECT_EQ(index_of("PU;\x1b.BPD;").unfollowed_before(9), "");
}

TEST(StreamIndex, HashesEveryByte) {
    // FNV-1a, worked out by hand for "a": (offset ^ 0x61) * prime.
    EXPECT_EQ(index_of("").hash(), 14695981039346656037ull);
    EXPECT_EQ(index_of("a").hash(), 0xaf63dc4c8601ec8cull);
    EXPECT_NE(index_of("PU;").hash(), index_of("PD;").hash());
}

// ---- Over the fixtures and the fuzz corpus ------------------------------------------------

// The model's state at each place between instructions, as one reading of the whole stream
// meets it.
class StatesAtBoundaries : public Plotter {
  public:
    explicit StatesAtBoundaries(DrawingSink& sink) : Plotter(sink) {}
    void boundary(uint64_t offset) override { states.push_back({offset, state()}); }
    void device_control(char letter, bool known) override {
        Plotter::device_control(letter, known);
        sequences.push_back(start_);
    }
    void instruction_starts(uint64_t offset) override { start_ = offset; }

    std::vector<std::pair<uint64_t, PlotterState>> states;
    std::vector<uint64_t> sequences;  // where each device-control sequence begins

  private:
    uint64_t start_ = 0;
};

class NoPicture : public DrawingSink {
  public:
    void stroke(int, int, Point, Point) override {}
    void travel(Point, Point) override {}
    void character(int, Point, const std::string&, double, double, double, double) override {}
};

bool same_state(const PlotterState& a, const PlotterState& b) {
    return a.pen == b.pen && a.down == b.down && a.position.x == b.position.x &&
           a.position.y == b.position.y && a.line_type == b.line_type && a.speed == b.speed &&
           a.relative == b.relative && a.slant == b.slant && a.width_cm == b.width_cm;
}

std::vector<std::string> streams_to_check() {
    namespace fs = std::filesystem;
    std::vector<std::string> streams;
    for (const fs::directory_entry& e : fs::directory_iterator(ZMF_FUZZ_DIR "/corpus_rdgl")) {
        streams.push_back(zmf::test::read_file(e.path()));
    }
    for (const fs::directory_entry& e : fs::directory_iterator(ZMF_FIXTURES_DIR)) {
        if (fs::exists(e.path() / "expected.rd")) {
            streams.push_back(zmf::test::unescape(zmf::test::read_file(e.path() / "expected.rd")));
        }
    }
    return streams;
}

// Where the index says an instruction ends, a stream cut there leaves the model as the whole
// stream leaves it there: a resume from a boundary restores what came before it, and nothing
// after it. Each boundary is clean (a pause holds there, a resume begins there), each pen
// selection begins at one and sets the pen the model takes, and each device-control sequence
// the parser reads lies inside places the index keeps whole.
TEST(StreamIndex, ItsPlacesAreTheParsersOverTheFixturesAndTheFuzzCorpus) {
    std::vector<std::string> streams = streams_to_check();
    ASSERT_GE(streams.size(), 10u);
    for (const std::string& stream : streams) {
        StreamIndex index = index_of(stream);
        NoPicture sink;
        StatesAtBoundaries whole(sink);
        zmf::io::MemorySource source(stream);
        ASSERT_TRUE(parse_stream(source, whole));
        std::size_t checked = 0;
        for (const auto& [at, state] : whole.states) {
            ASSERT_TRUE(index.boundary(at)) << at;
            EXPECT_TRUE(index.clean(at)) << at;
            // Every place of a small stream, every 97th of a large one.
            if (stream.size() < 20000 || checked++ % 97 == 0) {
                EXPECT_TRUE(same_state(resume_point(stream, index, at).state, state)) << at;
            }
        }
        for (const StreamIndex::PenSelection& p : index.pens()) {
            EXPECT_TRUE(index.boundary(p.at)) << p.at;
            auto after = std::upper_bound(
                whole.states.begin(), whole.states.end(), p.at,
                [](uint64_t o, const std::pair<uint64_t, PlotterState>& s) { return o < s.first; });
            ASSERT_NE(after, whole.states.end());
            EXPECT_EQ(after->second.pen, p.pen) << p.at;
        }
        for (uint64_t at : whole.sequences) {
            EXPECT_FALSE(index.clean(at + 1)) << at;
            EXPECT_FALSE(index.clean(at + 2)) << at;
        }
    }
}

}  // namespace
}  // namespace zmf::rdgl
