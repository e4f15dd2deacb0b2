// rdgl2svg --antialias none as the optimiser's drawing check uses it: a stream and the same
// strokes and labels of each pen in another order, each line drawn on its own and the other
// way round, give the very same pixels; and so does a character whose image is made after the
// images' sheets have filled, where the other stream made it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::scratch_dir;
using test::write_file;

const std::string kPreview = RDGL2SVG_BINARY;

std::string point(double x, double y) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f,%.0f", x, y);
    return text;
}

// The pixels of the stream drawn without smoothing at the resolution.
test::Image unsmoothed(const fs::path& dir, const std::string& name, const std::string& stream,
                       const std::string& dpi = "150") {
    write_file(dir / (name + ".rd"), stream);
    test::Outcome drawn = run_program(
        kPreview, dir, {"--antialias", "none", "--dpi", dpi, name + ".rd", name + ".png"}, "");
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return test::read_png(dir / (name + ".png"));
}

struct Element {
    std::string forwards;                // as the first stream draws it
    std::vector<std::string> backwards;  // its pieces, each the other way round
};

TEST(UnsmoothedPictures, AStreamAndItsReorderingGiveTheSamePixels) {
    fs::path dir = scratch_dir("unsmoothed_order");
    std::mt19937 random(5);
    std::uniform_real_distribution<double> across(0, 6000), up(0, 4000);
    std::string first = "IN;", second = "IN;";
    for (int pen = 1; pen <= 2; ++pen) {
        std::vector<Element> elements;
        // Polylines, some crossing others, some drawn twice; the second stream draws each
        // line of a polyline on its own, from its other end, in another order.
        for (int i = 0; i < 60; ++i) {
            std::vector<std::string> points;
            for (int k = 0; k < 2 + i % 4; ++k) {
                points.push_back(point(across(random), up(random)));
            }
            Element line;
            line.forwards = "PU" + points.front() + ";PD";
            for (std::size_t k = 1; k < points.size(); ++k) {
                line.forwards += points[k] + (k + 1 < points.size() ? "," : ";");
                line.backwards.push_back("PU" + points[k] + ";PD" + points[k - 1] + ";");
            }
            elements.push_back(line);
            if (i % 10 == 0) {
                elements.push_back(line);
            }
        }
        // Labels of a few sizes, directions and slants, and one too large to keep an image
        // of (its strokes are set as lines are).
        const char* settings[] = {"SI0.2,0.3;DI1,0;SL0;", "SI0.35,0.5;DI0,1;SL0.3;",
                                  "SI0.25,0.25;DI1,1;SL-0.2;", "SI3,4;DI1,0;SL0;"};
        for (int i = 0; i < 24; ++i) {
            std::string label = std::string(settings[i % 4]) + "PU" +
                                point(across(random), up(random)) + ";LBAbc" + std::to_string(i) +
                                "\x03";
            elements.push_back({label, {label}});
        }
        first += "SP" + std::to_string(pen) + ";";
        std::vector<std::string> pieces;
        for (const Element& e : elements) {
            first += e.forwards;
            pieces.insert(pieces.end(), e.backwards.begin(), e.backwards.end());
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        second += "SP" + std::to_string(pen) + ";";
        for (const std::string& piece : pieces) {
            second += piece;
        }
    }
    ASSERT_NE(first, second);
    test::Image a = unsmoothed(dir, "first", first);
    test::Image b = unsmoothed(dir, "second", second);
    ASSERT_GT(a.width, 0);
    EXPECT_EQ(a.width, b.width);
    EXPECT_TRUE(a.rgba == b.rgba) << "the reordered stream's pixels differ";
    fs::remove_all(dir);
}

// The images of characters fill their sheets (8 of 1024 x 1024 pixels): a thousand sizes of
// M at 100 dpi, each some 100 pixels high. A character met after that has the pixels it has
// where it came first: the sheets are filled again rather than the character stroked.
TEST(UnsmoothedPictures, ACharacterHasItsPixelsAfterTheImagesFilled) {
    fs::path dir = scratch_dir("unsmoothed_full");
    std::string many;
    for (int i = 0; i < 1000; ++i) {
        char size[48];
        std::snprintf(size, sizeof size, "SI%.3f,%.3f;", 1.6 + i * 0.001, 2.2 + i * 0.001);
        many += std::string(size) + "PU4000,400;LBM\x03";
    }
    const std::string lone = "SI0.9,1.3;PU400,400;LBR\x03";
    test::Image after = unsmoothed(dir, "after", "IN;SP1;" + many + lone, "100");
    test::Image before = unsmoothed(dir, "before", "IN;SP1;" + lone + many, "100");
    ASSERT_GT(after.width, 0);
    EXPECT_TRUE(after.rgba == before.rgba) << "the R differs where it came after the others";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
