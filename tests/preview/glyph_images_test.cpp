// A PNG's labels are painted from images of their characters made once: the picture is the
// one that stroking each character's lines on the page gives, to within half a pixel's
// placement, in every size, direction, slant and colour, for the first use of an image and
// every later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "rdgl/plotter.hpp"
#include "rdgl/stroke_font.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::scratch_dir;
using test::write_file;

// The strokes the plotter draws, each a polyline of one pen, as the plain lines of a stream.
class LinesOfStrokes : public rdgl::DrawingSink {
  public:
    void stroke(int pen, int, rdgl::Point from, rdgl::Point to) override {
        if (pen != pen_ || !in_line_) {
            if (pen != pen_) {
                stream_ += "SP" + std::to_string(pen) + ";";
                pen_ = pen;
            }
            stream_ += "PU" + number(from) + ";PD";
            in_line_ = true;
        } else {
            stream_ += ",";
        }
        stream_ += number(to);
    }
    void travel(rdgl::Point, rdgl::Point) override { end_line(); }
    void character(int, rdgl::Point, const std::string&, double, double, double, double) override {}
    std::string stream() {
        end_line();
        return "IN;" + stream_;
    }

  private:
    static std::string number(rdgl::Point p) {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f,%.5f", p.x, p.y);
        return text;
    }
    void end_line() {
        if (in_line_) {
            stream_ += ";";
            in_line_ = false;
        }
    }
    std::string stream_;
    int pen_ = 0;
    bool in_line_ = false;
};

TEST(GlyphImages, LabelsArePaintedAsTheirStrokesWouldBe) {
    std::optional<rdgl::StrokeFont> font = rdgl::StrokeFont::load(rdgl::StrokeFont::kDefaultPath);
    if (!font) {
        GTEST_SKIP() << "needs Debian's hershey-fonts-data";
    }
    // Each text twice or more in each setting, so that images are made and used again, at
    // places that fall anywhere within a pixel; three colours, sizes from small to larger
    // than an image is kept for, turned, leant and mirrored.
    std::string labels = "IN;";
    const char* settings[] = {"SP1;SI0.15,0.25;DI1,0;SL0;",   "SP2;SI0.08,0.12;DI1,0;SL0.3;",
                              "SP3;SI0.2,0.3;DI1,1;SL0;",     "SP1;SI0.1,0.2;DI0,1;SL-0.2;",
                              "SP2;SI-0.12,0.18;DI1,0;SL0;",  "SP3;SI0.9,1.6;DI1,0;SL0;",
                              "SP1;SI0.05,0.08;DI-1,0.3;SL0;"};
    double y = 400;
    for (const char* setting : settings) {
        labels += setting;
        for (int repeat = 0; repeat < 3; ++repeat) {
            char move[64];
            std::snprintf(move, sizeof move, "PU%.3f,%.3f;", 300 + repeat * 1737.3,
                          y + repeat * 3.7);
            labels += std::string(move) + "LBPlotter 0123 AWM Plotter\x03";
        }
        y += 900;
    }
    LinesOfStrokes lines;
    rdgl::Plotter plotter(lines);
    plotter.use_stroke_font(&*font, true);
    io::MemorySource source(labels);
    ASSERT_TRUE(rdgl::parse_stream(source, plotter));

    fs::path dir = scratch_dir("glyph_images");
    write_file(dir / "labels.rd", labels);
    write_file(dir / "lines.rd", lines.stream());
    for (const char* name : {"labels", "lines"}) {
        ASSERT_EQ(run_program(kPreview, dir,
                              {"--pen", "2=red", "--pen", "3=#208040", std::string(name) + ".rd",
                               std::string(name) + ".png"},
                              "")
                      .status,
                  0)
            << name;
    }
    test::Image painted = test::read_png(dir / "labels.png");
    test::Image stroked = test::read_png(dir / "lines.png");
    ASSERT_GT(painted.width, 100);
    ASSERT_EQ(painted.width, stroked.width);
    ASSERT_EQ(painted.height, stroked.height);
    // A character stands at most a quarter of a pixel from its place: where a pen's square
    // end moves that far both across and down, under the quicker smoothing's coarse
    // samples, its pixel changes by up to half the scale; by more than a quarter of it, one
    // pixel in a thousand does; the ink in all differs by under 1 %.
    int most = 0;
    long over_a_quarter = 0;
    double ink_painted = 0, ink_stroked = 0;
    for (int yy = 0; yy < painted.height; ++yy) {
        for (int xx = 0; xx < painted.width; ++xx) {
            std::array<int, 3> p = painted.rgb(xx, yy);
            std::array<int, 3> s = stroked.rgb(xx, yy);
            int differs = 0;
            for (int c = 0; c < 3; ++c) {
                differs = std::max(differs, std::abs(p[c] - s[c]));
                ink_painted += 255 - p[c];
                ink_stroked += 255 - s[c];
            }
            most = std::max(most, differs);
            over_a_quarter += differs > 64 ? 1 : 0;
        }
    }
    EXPECT_LE(most, 128);
    EXPECT_LT(static_cast<double>(over_a_quarter) / (painted.width * painted.height), 0.001);
    ASSERT_GT(ink_stroked, 0);
    EXPECT_NEAR(ink_painted / ink_stroked, 1.0, 0.01);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
