// The preview through the real pair of programs: metafiles through zmf2rd and then
// rdgl2svg, the SVG read back with an XML parser and rendered with rsvg-convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "io/byte_sink.hpp"
#include "preview/svg_writer.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/row_names.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::parse_svg;
using test::path_points;
using test::read_file;
using test::run_binary;
using test::run_program;
using test::scratch_dir;
using test::SvgDocument;
using test::SvgElement;
using test::write_file;

// A line in pen 2, a rectangle filled with pen 4, a circle outlined with pen 2 and the
// text "Ab", at plotter points worked out from the default mapping (x * 0.4, (29500 - y) * 0.4).
const std::string kDrawing =
    " Zorvic ZMF file\npreview test\n"
    "I\n"
    "A,3,0,0,1,\n"                    // L-1; SP2;
    "L,4,1000,1000,3000,1000,\n"      // PU400,11400; PD1200,11400;
    "O,1,3,\n"                        // fill colour 3: pen 4
    "B,5,5000,5000,10000,10000,1,\n"  // corners (2000,9800) (4000,7800), rings from (2010,7810)
    "A,3,0,0,1,\n"                    // SP2;
    "C,4,20000,5000,2500,0,\n"        // PU9000,9800; PD; AA8000,9800,360,5;
    "F,8,0,0,0,0,1,0,1000,0,\n"       // size 1000, pen 2 already in hand
    "M,2,1000,20000,\n"               // PU400,3800;
    "S,-1,Ab,\n"                      // A at (400,3800), b at (494,3800)
    "E\n";

struct Preview {
    fs::path dir;
    SvgDocument svg;
    test::Outcome convert;
    test::Outcome preview;
};

Preview preview_of(const std::string& name, const std::string& metafile,
                   std::vector<std::string> options = {}) {
    Preview p;
    p.dir = scratch_dir(name);
    write_file(p.dir / "in.zmf", metafile);
    p.convert = run_binary(p.dir, {"in.zmf", "plot.rd"}, "");
    std::vector<std::string> args{"plot.rd", "plot.svg"};
    args.insert(args.end(), options.begin(), options.end());
    p.preview = run_program(kPreview, p.dir, args, "");
    p.svg = parse_svg(read_file(p.dir / "plot.svg"));
    return p;
}

std::vector<const SvgElement*> elements(const SvgDocument& doc, const std::string& name) {
    std::vector<const SvgElement*> found;
    for (const SvgElement& e : doc.elements) {
        if (e.name == name) {
            found.push_back(&e);
        }
    }
    return found;
}

bool has_segment(const std::vector<std::array<double, 2>>& points, std::array<double, 2> a,
                 std::array<double, 2> b) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i] == a && points[i + 1] == b) {
            return true;
        }
    }
    return false;
}

// The labels as text elements (--text-font plain), whose places and sizes are in their
// attributes; the strokes of the stroke font are tested below.
TEST(Preview, DrawsLinesFillsCirclesAndLabelsWhereThePlotterWould) {
    Preview p = preview_of("shapes", kDrawing, {"--text-font", "plain"});
    ASSERT_EQ(p.convert.status, 0);
    ASSERT_EQ(p.preview.status, 0) << p.preview.err;
    EXPECT_EQ(p.preview.err, "");
    ASSERT_TRUE(p.svg.well_formed);

    bool line = false;
    bool fill = false;
    bool circle = false;
    for (const SvgElement* path : elements(p.svg, "path")) {
        auto points = path_points(path->attributes.at("d"));
        const std::string& stroke = path->attributes.at("stroke");
        if (stroke == "#ff0000" && has_segment(points, {400, -11400}, {1200, -11400})) {
            line = true;
        }
        if (stroke == "#0000ff" && has_segment(points, {2010, -7810}, {3990, -7810}) &&
            has_segment(points, {3990, -7810}, {3990, -9790})) {
            fill = true;
        }
        if (stroke == "#ff0000" && points.size() >= 73) {
            // The full circle as chords of 5 degrees about (8000, 9800) through (9000, 9800).
            auto start =
                std::find(points.begin(), points.end(), std::array<double, 2>{9000, -9800});
            if (start != points.end() && points.end() - start >= 73) {
                bool round = true;
                for (auto q = start; q != start + 73; ++q) {
                    round = round &&
                            std::fabs(std::hypot((*q)[0] - 8000, (*q)[1] + 9800) - 1000) < 0.01;
                }
                circle = round && *(start + 72) == *start;
            }
        }
    }
    EXPECT_TRUE(line);
    EXPECT_TRUE(fill);
    EXPECT_TRUE(circle);

    auto texts = elements(p.svg, "text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "A");
    EXPECT_EQ(texts[0]->attributes.at("x"), "400");
    EXPECT_EQ(texts[0]->attributes.at("y"), "-3800");
    EXPECT_EQ(texts[0]->attributes.at("font-size"), "140");    // 0.245 cm body
    EXPECT_EQ(texts[0]->attributes.at("textLength"), "66.4");  // 0.166 cm wide
    EXPECT_EQ(texts[1]->text, "b");
    EXPECT_EQ(texts[1]->attributes.at("x"), "494");
    fs::remove_all(p.dir);
}

TEST(Preview, RenderedFillHasThePenColourAndEmptyPaperIsWhite) {
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rsvg-convert (Debian's librsvg2-bin) is not installed";
    }
    Preview p = preview_of("render", kDrawing);
    ASSERT_TRUE(p.svg.well_formed);
    const SvgElement& root = p.svg.elements.front();
    std::istringstream box(root.attributes.at("viewBox"));
    double x0 = 0, y0 = 0, w = 0, h = 0;
    box >> x0 >> y0 >> w >> h;
    test::Image image = test::render_svg(p.dir / "plot.svg", 1200);
    ASSERT_GT(image.width, 0) << "rsvg-convert must be installed";
    auto pixel = [&](double x, double y) {
        int px = static_cast<int>((x - x0) * image.width / w);
        int py = static_cast<int>((-y - y0) * image.height / h);
        return image.rgb(px, py);
    };
    // A quarter of the way into the filled rectangle (2000..4000, 7800..9800).
    auto inside = pixel(2500, 8300);
    EXPECT_LT(inside[0], 40);
    EXPECT_LT(inside[1], 40);
    EXPECT_GT(inside[2], 215);
    // Between the rectangle and the circle nothing is drawn.
    EXPECT_EQ(pixel(6000, 9000), (std::array<int, 3>{255, 255, 255}));
    fs::remove_all(p.dir);
}

TEST(Preview, PageOptionSizesThePicture) {
    Preview p = preview_of("page", kDrawing, {"--page", "A4", "--landscape"});
    ASSERT_TRUE(p.svg.well_formed);
    const SvgElement& root = p.svg.elements.front();
    EXPECT_EQ(root.attributes.at("width"), "297mm");
    EXPECT_EQ(root.attributes.at("height"), "210mm");
    EXPECT_EQ(root.attributes.at("viewBox"), "0 -8400 11880 8400");
    fs::remove_all(p.dir);
}

TEST(Preview, PenColoursWidthsAndTravelAreOptions) {
    Preview p =
        preview_of("pens", kDrawing, {"--pen", "2=#123456", "--pen-width", "2=0.5", "--travel"});
    ASSERT_TRUE(p.svg.well_formed);
    bool recoloured = false;
    bool travel = false;
    for (const SvgElement* path : elements(p.svg, "path")) {
        recoloured = recoloured || (path->attributes.at("stroke") == "#123456" &&
                                    path->attributes.at("stroke-width") == "20");
        auto cls = path->attributes.find("class");
        travel = travel || (cls != path->attributes.end() && cls->second == "travel");
    }
    EXPECT_TRUE(recoloured);
    EXPECT_TRUE(travel);
    fs::remove_all(p.dir);
}

// A square of side 100 mm at VS 10, reached and left by 100 mm pen-up moves: 0.4 m pen down
// in 4 s, 0.2 m pen up at 42 cm/s in 0.476 s, and pen 1 taken, at 4 s: 8.476 s.
// A VS0; after the VS10 changes nothing: the plotter ignores a speed of 0.
TEST(Preview, StatisticsOfASquareAreExact) {
    fs::path dir = scratch_dir("stats");
    for (const char* speeds : {"VS10;\r\n", "VS10;\r\nVS0;\r\n"}) {
        write_file(dir / "square.rd",
                   std::string("IN;\r\n") + speeds +
                       "SP1;\r\nPU4000,0;\r\nPD8000,0,8000,4000,4000,4000,4000,0;\r\nPU0,0;\r\n");
        test::Outcome o = run_program(kPreview, dir, {"square.rd", "square.svg", "--stats"}, "");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err,
                  "rdgl2svg: plot statistics\n"
                  "  pen 1: 0.400 m pen down\n"
                  "  pen down in all: 0.400 m\n"
                  "  pen up travel: 0.200 m\n"
                  "  pen changes: 1\n"
                  "  labels: 0\n"
                  "  skipped instructions: 0\n"
                  "  estimated time: 0 min 08 s (8.5 s)\n"
                  "    pen down 0 min 04 s (4.0 s) at the VS speed in force, at most 42 cm/s\n"
                  "    pen up 0 min 00 s (0.5 s) at 42 cm/s\n"
                  "    pen changes 0 min 04 s (4.0 s) at 4 s each\n")
            << speeds;
    }
    fs::remove_all(dir);
}

// The same square drawn by PA and PR with points, and by PD points after PR: the plotter moves
// the pen as it stands, absolute or relative, so the picture and every figure are the square's.
TEST(Preview, PaAndPrWithPointsDrawWhatPuAndPdDraw) {
    fs::path dir = scratch_dir("stats_pa_pr");
    auto drawn = [&](const std::string& stream) {
        write_file(dir / "square.rd", stream);
        test::Outcome o = run_program(kPreview, dir, {"square.rd", "square.svg", "--stats"}, "");
        EXPECT_EQ(o.status, 0) << o.err;
        return std::pair{o.err, read_file(dir / "square.svg")};
    };
    const auto square = drawn("IN;VS10;SP1;PU4000,0;PD8000,0,8000,4000,4000,4000,4000,0;PU0,0;");
    ASSERT_NE(square.first.find("  pen 1: 0.400 m pen down\n  pen down in all: 0.400 m\n"
                                "  pen up travel: 0.200 m\n"),
              std::string::npos)
        << square.first;
    for (const char* stream : {
             "IN;VS10;SP1;PU;PA4000,0;PD;PA8000,0,8000,4000,4000,4000,4000,0;PU;PA0,0;",
             "IN;VS10;SP1;PU;PR4000,0;PD;PR4000,0,0,4000,-4000,0,0,-4000;PU;PR-4000,0;PA;",
             "IN;VS10;SP1;PU;PR4000,0;PD4000,0,0,4000;PA4000,4000;PR0,-4000;PU;PA0,0;",
         }) {
        const auto other = drawn(stream);
        EXPECT_EQ(other.first, square.first) << stream;
        EXPECT_TRUE(other.second == square.second) << stream;
    }
    fs::remove_all(dir);
}

// The same square at speeds and pen-change times of the plotter's, each as the estimate takes
// it: 0.4 m pen down, 0.2 m pen up, one pen change.
TEST(Preview, TheEstimateTakesThePlottersSpeedsAndPenChangeTime) {
    fs::path dir = scratch_dir("stats_speeds");
    const struct {
        const char* speed;
        std::vector<std::string> options;
        const char* time;
    } cases[] = {
        // VS500 is drawn at the plotter's fastest, 42 cm/s: 40 / 42 = 0.952 s, with 0.476 s
        // up and 4 s for the pen: 5.43 s.
        {"VS500;", {}, "  estimated time: 0 min 05 s (5.4 s)\n"},
        // At most 20 cm/s: 2 s down; pen-up moves at 10 cm/s: 2 s; a pen change of 30 s.
        {"VS500;",
         {"--max-speed", "20", "--pen-up-speed", "10", "--pen-change-time", "30"},
         "  estimated time: 0 min 34 s (34.0 s)\n"},
        // Without a VS the plotter's own 10 cm/s, and no time for the pen: 4.476 s.
        {"", {"--pen-change-time", "0"}, "  estimated time: 0 min 04 s (4.5 s)\n"},
    };
    for (const auto& c : cases) {
        write_file(dir / "square.rd",
                   std::string("IN;\r\n") + c.speed +
                       "SP1;\r\nPU4000,0;\r\nPD8000,0,8000,4000,4000,4000,4000,0;\r\nPU0,0;\r\n");
        std::vector<std::string> args = {"square.rd", "square.svg", "--stats"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        test::Outcome o = run_program(kPreview, dir, args, "");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(c.time), std::string::npos) << c.speed << ": " << o.err;
    }
    fs::remove_all(dir);
}

// Every pen takes its own colour and width, the last one too.
TEST(Preview, EachPenHasItsOwnStyle) {
    fs::path dir = scratch_dir("pen_styles");
    for (int pen = 1; pen <= 8; ++pen) {
        write_file(dir / "in.rd", "IN;SP" + std::to_string(pen) + ";PU0,0;PD400,0;");
        std::string n = std::to_string(pen);
        test::Outcome o = run_program(
            kPreview, dir,
            {"in.rd", "out.svg", "--pen", n + "=#0000a" + n, "--pen-width", n + "=0.5"}, "");
        EXPECT_EQ(o.status, 0) << o.err;
        SvgDocument svg = parse_svg(read_file(dir / "out.svg"));
        ASSERT_TRUE(svg.well_formed);
        auto paths = elements(svg, "path");
        ASSERT_EQ(paths.size(), 1u) << pen;
        EXPECT_EQ(paths[0]->attributes.at("stroke"), "#0000a" + n) << pen;
        EXPECT_EQ(paths[0]->attributes.at("stroke-width"), "20") << pen;
    }
    fs::remove_all(dir);
}

TEST(Preview, TwoByteLabelsShowTheirJisCharacter) {
    Preview p = preview_of("kanji",
                           " Zorvic ZMF file\nx\nI\nF,8,0,0,0,0,1,0,1000,0,\n"
                           "K,-1,\x94\x84\x8f\xe3\x83\xbf\x83\x0d,\n");
    ASSERT_TRUE(p.svg.well_formed);
    auto texts = elements(p.svg, "text");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0]->text, "\xE5\xA3\xB2");  // U+58F2
    EXPECT_EQ(texts[1]->text, "\xE4\xB8\x8A");  // U+4E0A
    EXPECT_EQ(texts[2]->text, "\xCE\xB1");      // U+03B1, the Greek alpha
    EXPECT_EQ(texts[3]->text, "\xE3\x80\x93");  // the geta mark for the invalid pair
    fs::remove_all(p.dir);
}

struct HostileStream {
    std::string name;
    std::string stream;
    std::vector<std::string> args;
    int status;
    std::string err_part;
};

std::vector<HostileStream> hostile_streams() {
    std::mt19937 random(99);
    std::string noise;
    for (int i = 0; i < 100000; ++i) {
        noise.push_back(static_cast<char>(random() & 0xFF));
    }
    std::string million = "IN;SP1;PD";
    for (int i = 0; i < 500000; ++i) {
        million += std::to_string(i % 1000) + "," + std::to_string(i % 777) + ",";
    }
    million += "0,0;";
    return {
        // Bytes of which nothing is understood are no plotter stream.
        {"random_bytes", noise, {"in.rd", "out.svg"}, 1, "is no plotter stream"},
        {"label_without_etx", "IN;SP1;PU10,10;LBabc", {"in.rd", "out.svg"}, 0, "without ETX"},
        {"million_numbers", million, {"in.rd", "out.svg"}, 0, ""},
        // Coordinates beyond the 32-bit range the driver can send are not understood.
        {"huge_coordinates",
         "SP1;PD123456789012345678,-5;PD" + std::string(400, '9') + ",5;AA0,0,360,0;",
         {"in.rd", "out.svg"},
         0,
         "2 instruction(s) not understood"},
        {"single_point", "SP1;PU5,5;PD;", {"in.rd", "out.svg"}, 0, ""},
        {"missing_input", "", {"missing.rd", "out.svg"}, 1, "cannot open input 'missing.rd'"},
        {"input_is_a_directory", "", {".", "out.svg"}, 1, "cannot read input '.'"},
        {"output_is_the_input",
         "IN;SP1;PD1,1;",
         {"in.rd", "./in.rd"},
         1,
         "output './in.rd' is the input file"},
        {"output_in_missing_directory",
         "IN;",
         {"in.rd", "no/such/out.svg"},
         1,
         "cannot write output"},
        {"full_disk", "IN;SP1;PD1,1;", {"in.rd", "/dev/full"}, 1, "cannot write output"},
        // Command-line errors are usage errors, status 2.
        {"no_operands", "", {}, 2, "Usage: rdgl2svg"},
        {"unknown_option", "", {"in.rd", "out.svg", "--colour"}, 2, "unknown option"},
        {"bad_colour", "", {"in.rd", "out.svg", "--pen", "1=\"/><script>"}, 2, "no colour"},
    };
}

void PrintTo(const HostileStream& c, std::ostream* out) {
    *out << c.name;
}

class HostileStreams : public testing::TestWithParam<HostileStream> {};

TEST_P(HostileStreams, EndWithAPictureOrAClearMessage) {
    const HostileStream& c = GetParam();
    fs::path dir = scratch_dir("hostile_streams_" + c.name);
    write_file(dir / "in.rd", c.stream);
    fs::remove(dir / "out.svg");
    test::Outcome o = run_program(kPreview, dir, c.args, "");
    EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(c.err_part), std::string::npos) << c.name << ": " << o.err;
    if (c.status == 0) {
        EXPECT_TRUE(parse_svg(read_file(dir / "out.svg")).well_formed) << c.name;
    }
    if (c.args.size() >= 2 && c.args[0] == "in.rd") {
        EXPECT_EQ(read_file(dir / "in.rd"), c.stream) << c.name << ": the stream is kept";
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Preview, HostileStreams, testing::ValuesIn(hostile_streams()),
                         test::ByName());

// The plotter holds no pen until the stream selects one: it goes through the motions and
// draws nothing, and the statistics say so.
// Path data steps from point to point in hundredths of a plotter unit, so the steps add up
// to exactly the rounded absolute points; a point too large for that is written absolute,
// and so is the next one; a jump within a path is a relative move.
TEST(Preview, PathStepsAddUpToTheRoundedPoints) {
    zmf::preview::PictureOptions options;
    zmf::preview::MemoryStore body;
    zmf::preview::SvgWriter svg(options, body);
    svg.stroke(1, -1, {0.125, 0}, {1.333, 2.667});
    svg.stroke(1, -1, {1.333, 2.667}, {2e13, 5});
    svg.stroke(1, -1, {2e13, 5}, {3, 4});
    svg.stroke(1, -1, {3, 4}, {3.5, 4});
    svg.stroke(1, -1, {10, 4}, {10, 0});
    std::string picture;
    zmf::io::StringSink out(picture);
    ASSERT_TRUE(svg.finish(out));
    SvgDocument parsed = parse_svg(picture);
    ASSERT_TRUE(parsed.well_formed);
    auto paths = elements(parsed, "path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->attributes.at("d"),
              "M0.13 0l1.2-2.67L20000000000000-5L3-4l0.5 0m6.5 0 0 4");
}

TEST(Preview, NothingIsDrawnWithoutAPen) {
    fs::path dir = scratch_dir("no_pen");
    write_file(dir / "in.rd",
               "IN;PU0,0;PD4000,0;SI0.2,0.3;LBA\x03PU4000,0;SP2;PD4000,4000;SP;PD4000,0;");
    test::Outcome o = run_program(kPreview, dir, {"in.rd", "out.svg", "--stats"}, "");
    EXPECT_EQ(o.status, 0);
    // 0.1 m of line and, without a pen too, the A's three strokes in a body of 80 x 120 units
    // (a capital's 16 x 21 font units): from its apex (0, -12) to its feet (-8 and 8, 9),
    // each hypot(8 * 5, 21 * 120 / 21) = 126.49 units, and its bar, 10 * 5 = 50 units: 303
    // units, 0.0076 m.
    EXPECT_NE(o.err.find("  no pen in hand: 0.208 m pen down\n  pen 2: 0.100 m pen down\n"),
              std::string::npos)
        << o.err;
    SvgDocument svg = parse_svg(read_file(dir / "out.svg"));
    ASSERT_TRUE(svg.well_formed);
    EXPECT_TRUE(elements(svg, "text").empty());
    auto paths = elements(svg, "path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->attributes.at("d"), "M4000 0l0-4000");
    fs::remove_all(dir);
}

TEST(Preview, StandardInputAndOutput) {
    fs::path dir = scratch_dir("std_streams");
    write_file(dir / "in.rd", "IN;SP1;PU0,0;PD100,0;");
    test::Outcome o = run_program(kPreview, dir, {"-", "-"}, dir / "in.rd");
    EXPECT_EQ(o.status, 0);
    SvgDocument svg = parse_svg(o.out);
    ASSERT_TRUE(svg.well_formed);
    EXPECT_EQ(elements(svg, "path").size(), 1u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
