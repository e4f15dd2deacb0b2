// Labels as the plotter draws them: the stroke font read from its text, a character's
// strokes where the plotter puts them at a known size, direction and slant (worked out by
// hand from the font's data), the pen ending where the plotter's does, and the strokes
// counted in the time estimate.
#include "rdgl/stroke_font.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::write_file;

TEST(StrokeFont, GlyphsAreReadFromTheFontsText) {
    // The blank, an "!" (two strokes), a glyph whose points go on over a line end, a
    // malformed line, and an L.
    std::string text =
        "12345  1JZ\n"
        "12345  9MWRFRT RRYQZR[SZRY\n"
        "12345  4JZNFNM\nVF\n"
        "12345 xxbad\n"
        "12345  6HYLFL[ RL[X[\n";
    std::optional<rdgl::StrokeFont> font = rdgl::StrokeFont::parse(text);
    ASSERT_TRUE(font.has_value());
    const rdgl::Glyph* blank = font->glyph(' ');
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->left, -8);
    EXPECT_EQ(blank->right, 8);
    EXPECT_TRUE(blank->strokes.empty());
    const rdgl::Glyph* bang = font->glyph('!');
    ASSERT_NE(bang, nullptr);
    ASSERT_EQ(bang->strokes.size(), 2u);
    EXPECT_EQ(bang->strokes[0].size(), 2u);
    EXPECT_EQ(bang->strokes[0][0].y, -12);
    EXPECT_EQ(bang->strokes[1].size(), 5u);
    const rdgl::Glyph* wrapped = font->glyph('"');
    ASSERT_NE(wrapped, nullptr);
    ASSERT_EQ(wrapped->strokes.size(), 1u);
    EXPECT_EQ(wrapped->strokes[0].size(), 3u) << "the points after the line end belong to it";
    EXPECT_EQ(font->glyph('#'), nullptr) << "a malformed line gives no glyph";
    const rdgl::Glyph* l = font->glyph('$');
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->strokes.size(), 2u);
    EXPECT_EQ(font->glyph('A'), nullptr);
    EXPECT_EQ(font->glyph(0x10), nullptr);
    EXPECT_EQ(font->glyph(0xb1), nullptr);
    EXPECT_FALSE(rdgl::StrokeFont::parse("no font\n").has_value());
    EXPECT_FALSE(rdgl::StrokeFont::load("/no/such/font.jhf").has_value());
}

bool font_installed() {
    return rdgl::StrokeFont::load(rdgl::StrokeFont::kDefaultPath).has_value();
}

// The points of every path in the picture, in plotter coordinates (y up).
std::vector<std::vector<std::array<double, 2>>> strokes_of(const fs::path& svg) {
    std::vector<std::vector<std::array<double, 2>>> all;
    for (const test::SvgElement& e : test::parse_svg(read_file(svg)).elements) {
        if (e.name == "path") {
            auto points = test::path_points(e.attributes.at("d"));
            for (auto& p : points) {
                p[1] = -p[1];
            }
            all.push_back(points);
        }
    }
    return all;
}

// "LL" with the character 1 cm square (400 units): the font's L goes from (-6, -12) down to
// (-6, 9) and across to (6, 9); a capital M's 16 units are the character's width (25 units
// each) and the capitals' 21 its height (400 / 21 each), the glyph centred in the body and
// its baseline (9) at the origin. So the L's corner is at x = 200 - 6 * 25 = 50 and its top
// at y = 21 * 400 / 21 = 400, its foot ending at x = 200 + 6 * 25 = 350. The second L begins
// one and a half widths (600 units) along.
TEST(StrokeFont, ACharactersStrokesAreWhereThePlotterDrawsThem) {
    if (!font_installed()) {
        GTEST_SKIP() << "needs Debian's hershey-fonts-data";
    }
    struct Case {
        const char* name;
        const char* settings;
        // The L's three points from the label's origin, and the second L's first point.
        std::array<std::array<double, 2>, 4> points;
    };
    const Case cases[] = {
        {"upright", "", {{{50, 400}, {50, 0}, {350, 0}, {650, 400}}}},
        // DI0,1: a quarter turn, (x, y) -> (-y, x).
        {"turned", "DI0,1;", {{{-400, 50}, {0, 50}, {0, 350}, {-400, 650}}}},
        // SL0.5: each point leant by half its height, x + 0.5 y.
        {"slanted", "SL0.5;", {{{250, 400}, {50, 0}, {350, 0}, {850, 400}}}},
    };
    fs::path dir = scratch_dir("stroke_font_places");
    for (const Case& c : cases) {
        write_file(dir / "label.rd",
                   std::string("IN;SP1;PU1000,2000;SI1,1;") + c.settings + "LBLL\x03;");
        ASSERT_EQ(run_program(kPreview, dir, {"label.rd", "label.svg"}, "").status, 0);
        auto strokes = strokes_of(dir / "label.svg");
        ASSERT_EQ(strokes.size(), 1u) << c.name << ": one pen, one path";
        const auto& points = strokes[0];
        ASSERT_GE(points.size(), 4u) << c.name;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(points[i][0], 1000 + c.points[i][0], 0.01) << c.name << " point " << i;
            EXPECT_NEAR(points[i][1], 2000 + c.points[i][1], 0.01) << c.name << " point " << i;
        }
        EXPECT_EQ(read_file(dir / "label.svg").find("<text"), std::string::npos) << c.name;
    }
    // The pen ends where the plotter's does: a line drawn after the label begins two
    // characters (1200 units) along.
    write_file(dir / "after.rd", "IN;SP1;PU0,0;SI1,1;LBLL\x03;PD1200,-500;");
    ASSERT_EQ(run_program(kPreview, dir, {"after.rd", "after.svg"}, "").status, 0);
    auto strokes = strokes_of(dir / "after.svg");
    ASSERT_FALSE(strokes.empty());
    const auto& last = strokes.back();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last[last.size() - 2], (std::array<double, 2>{1200, 0}));
    EXPECT_EQ(last.back(), (std::array<double, 2>{1200, -500}));
    fs::remove_all(dir);
}

// Forty L's 1 cm square: each is 400 + 300 = 700 units of pen down, and the pen travels up
// from the origin to the L's top, hypot(50, 400) = 403.11 units, and from its foot to the
// next origin, 600 - 350 = 250: 653.11. So 28,000 units (0.700 m) down at 10 cm/s, 7.0 s, and
// 26,124.5 units (0.653 m) up at 42 cm/s, 1.555 s, and the pen taken, 4 s: 12.6 s in all,
// with the text drawn either way.
TEST(StrokeFont, TheTimeEstimateCountsTheLabelsStrokes) {
    if (!font_installed()) {
        GTEST_SKIP() << "needs Debian's hershey-fonts-data";
    }
    fs::path dir = scratch_dir("stroke_font_time");
    write_file(dir / "labels.rd", "IN;SP1;PU0,0;SI1,1;LB" + std::string(40, 'L') + "\x03;");
    for (const char* font : {"stroke", "plain"}) {
        test::Outcome o =
            run_program(kPreview, dir, {"--stats", "--text-font", font, "labels.rd", "l.svg"}, "");
        EXPECT_EQ(o.status, 0) << o.err;
        for (const char* line : {"  pen 1: 0.700 m pen down\n", "  pen up travel: 0.653 m\n",
                                 "  estimated time: 0 min 13 s (12.6 s)\n",
                                 "    pen down 0 min 07 s (7.0 s) at the VS speed in force, at "
                                 "most 42 cm/s\n",
                                 "    pen up 0 min 02 s (1.6 s) at 42 cm/s\n"}) {
            EXPECT_NE(o.err.find(line), std::string::npos) << font << ": " << line << o.err;
        }
        EXPECT_NE(o.err.find("  one-byte labels: the stroke font '"), std::string::npos) << o.err;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
