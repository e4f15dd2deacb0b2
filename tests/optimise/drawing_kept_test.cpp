// The optimised stream draws what the input draws: on the bundled chart, every fixture's
// stream, the fuzz corpus and generated streams, the multiset of pen-down strokes of each pen
// and line type (either way round), and of characters, is the input's, on each side of every
// barrier; the pen changes and the time (the pen changes' with it) are never more. The preview
// draws the same pixels of both without smoothing, so the colour on top is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "optimise/optimiser.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/optimise/drawn_picture.hpp"

namespace zmf::optimise {
namespace {

namespace fs = std::filesystem;
using test::picture_of;

using zmf::test::read_file;

// The streams of the fixtures and of the fuzz corpus.
std::vector<fs::path> corpus() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(ZMF_FIXTURES_DIR)) {
        fs::path stream = entry.path() / "expected.rd";
        if (fs::exists(stream)) {
            files.push_back(stream);
        }
    }
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZMF_SOURCE_DIR) / "fuzz/corpus_rdgl")) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void expect_same_drawing(const std::string& input, const OptimiseOptions& options,
                         const std::string& name, bool must_optimise = true) {
    OptimiseResult result = optimise_stream(input, options);
    if (must_optimise) {
        EXPECT_FALSE(result.kept_as_written) << name << ": " << result.why_kept;
    }
    test::DrawnPicture before = picture_of(input);
    test::DrawnPicture after = picture_of(result.stream);
    EXPECT_EQ(before.strokes.size(), after.strokes.size()) << name;
    EXPECT_TRUE(before.strokes == after.strokes) << name;
    EXPECT_TRUE(before.characters == after.characters) << name;
    const rdgl::PlotStatistics& a = before.statistics;
    const rdgl::PlotStatistics& b = after.statistics;
    // (A pen selected and never used has no entry where the output does not select it.)
    for (std::size_t pen = 0; pen < std::max(a.pen_down.size(), b.pen_down.size()); ++pen) {
        EXPECT_NEAR(pen < a.pen_down.size() ? a.pen_down[pen] : 0,
                    pen < b.pen_down.size() ? b.pen_down[pen] : 0, 0.04)
            << name << " pen " << pen;
    }
    // No more pen changes, and no more time with them; the travel alone may grow.
    EXPECT_LE(b.pen_changes, a.pen_changes) << name;
    EXPECT_LE(b.seconds(), a.seconds() + 1e-6) << name;
    EXPECT_EQ(a.skipped, b.skipped) << name;
}

TEST(DrawingKept, OnTheChartEveryFixtureAndTheFuzzCorpus) {
    for (const fs::path& file : corpus()) {
        expect_same_drawing(read_file(file), {}, file.string());
        expect_same_drawing(read_file(file), {.reverse = false}, file.string() + " --no-reverse");
    }
}

TEST(DrawingKept, OnGeneratedStreamsWithAndWithoutBarriers) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::string stream = test::random_stream(seed, 80, 4, seed % 3 == 0);
        expect_same_drawing(stream, {}, "seed " + std::to_string(seed));
        expect_same_drawing(stream, {.group_by_pen = false},
                            "travel only, seed " + std::to_string(seed));
        // Grouped by pen alone, a plot may travel further: then it is kept as written.
        expect_same_drawing(stream, {.shorten_travel = false},
                            "pens only, seed " + std::to_string(seed), false);
    }
}

// Truncated anywhere, a stream still gives a stream that draws the same (whatever the
// optimiser keeps of its order).
TEST(DrawingKept, OnStreamsCutAnywhere) {
    std::string stream = test::random_stream(7, 40, 3, true);
    for (std::size_t cut = 0; cut <= stream.size(); cut += 3) {
        expect_same_drawing(stream.substr(0, cut), {}, "cut at " + std::to_string(cut), false);
    }
}

// Eight pens, each in a region of its own, written pen after pen in turn: each is taken
// once (seven switches between them, besides the first pick-up and the put-away).
TEST(DrawingKept, EachPenIsTakenOnceWhereNoPensTouch) {
    std::string stream = "IN;";
    for (int round = 0; round < 5; ++round) {
        for (int pen = 1; pen <= 8; ++pen) {
            int x = pen * 10000 + round * 100;
            stream += "SP" + std::to_string(pen) + ";PU" + std::to_string(x) + ",0;PD" +
                      std::to_string(x + 50) + ",50;";
        }
    }
    stream += "SP0;PU0,0;";
    OptimiseResult result = optimise_stream(stream, {});
    EXPECT_EQ(result.before.statistics.pen_changes, 41);
    EXPECT_EQ(result.after.statistics.pen_changes, 9);
}

}  // namespace
}  // namespace zmf::optimise
