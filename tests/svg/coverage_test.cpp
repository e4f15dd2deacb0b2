// Every drawing of the corpus, converted and previewed without smoothing at the pen's width,
// covers librsvg's own picture of it at the same width and without smoothing either, at
// 150 dpi, as intersection over union (a fill is covered where its hatching lies within one
// spacing): 98 % of it, or 95 % for thin line-work (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/helpers/cli_support.hpp"
#include "tests/svg/generated_drawings.hpp"
#include "tests/svg/reference_picture.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus(const fs::path& scratch) {
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(ZMF_SVG_CORPUS_DIR)) {
        if (entry.path().extension() == ".svg") {
            documents.push_back(entry.path());
        }
    }
    for (const auto& [name, text] : generated_drawings()) {
        documents.push_back(scratch / name);
        write_file(documents.back(), text);
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

// Line-work alone, thin and mostly at angles: a pen's coordinates are whole plotter units
// (0.025 mm), and a 0.3 mm line moved by half of one (0.07 px at 150 dpi) changes up to 8 % of
// its pixels, whatever the conversion does. The same rectangle drawn on the grid of units
// covers 99.6 %, moved half a unit off it 94 %. These are held to 95 %; the rest to 98 %.
const char* const kLineWork[] = {
    "arcs_and_ellipses.svg", "circle_50mm.svg",       "circle_grid.svg",
    "cubic_curve.svg",       "dense_lines.svg",       "flow_field.svg",
    "rotated_group.svg",     "skewed_transforms.svg", "spiral.svg"};

double floor_for(const fs::path& document) {
    for (const char* name : kLineWork) {
        if (document.filename() == name) {
            return 0.95;
        }
    }
    return 0.98;
}

TEST(SvgCoverage, EveryDrawingOfTheCorpusIsCoveredAtThePensWidth) {
    if (!fs::exists("/usr/bin/rsvg-convert")) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    fs::path dir = scratch_dir("svg_coverage");
    std::vector<fs::path> documents = corpus(dir);
    EXPECT_GE(documents.size(), 30u);
    for (const fs::path& document : documents) {
        fs::path work = dir / document.stem();
        fs::create_directories(work);
        Measured m = measure_document(document, work, 150);
        ASSERT_EQ(m.why, "") << document.filename();
        std::printf("%-28s %6.2f %%  (%ld reference pixels, %ld drawn)\n",
                    document.filename().c_str(), 100 * m.coverage.share(), m.coverage.reference,
                    m.coverage.drawn);
        EXPECT_GT(m.coverage.reference, 1000) << document.filename();
        EXPECT_GE(m.coverage.share(), floor_for(document))
            << document.filename() << ": see " << work;
    }
}

}  // namespace
}  // namespace zmf::test
