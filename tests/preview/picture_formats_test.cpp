// rdgl2svg's PDF and PNG: chosen by the output's name or --format, a valid PDF of the
// picture's page size with its title and creator, a PNG at the resolution asked for, and
// the three formats showing the same drawing. The PDF is checked with qpdf and pdfinfo and
// rendered with pdftoppm, the SVG with rsvg-convert (Debian's qpdf, poppler-utils and
// librsvg2-bin); a test whose tool is missing is skipped and says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::scratch_dir;

const fs::path kBundledChart = fs::path(ZMF_EXAMPLES_DIR) / "chart.zmf";

bool has(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command.
std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char block[4096];
        std::size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) {
            out.append(block, n);
        }
        pclose(pipe);
    }
    return out;
}

// The width and height in millimetres that an SVG's root element gives.
std::pair<double, double> svg_size_mm(const fs::path& svg) {
    std::smatch m;
    std::string text = read_file(svg).substr(0, 1024);
    EXPECT_TRUE(
        std::regex_search(text, m, std::regex("width=\"([0-9.]+)mm\" height=\"([0-9.]+)mm\"")));
    return {std::stod(m[1]), std::stod(m[2])};
}

// A PDF's page size in millimetres, from pdfinfo's points.
std::pair<double, double> pdf_size_mm(const fs::path& pdf) {
    std::string info = output_of("pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(info, m, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
        << info;
    return {std::stod(m[1]) * 25.4 / 72, std::stod(m[2]) * 25.4 / 72};
}

bool is_pdf(const fs::path& file) {
    return read_file(file).rfind("%PDF-", 0) == 0;
}
bool is_png(const fs::path& file) {
    return read_file(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}
bool is_svg(const fs::path& file) {
    return read_file(file).rfind("<?xml", 0) == 0;
}

TEST(PictureFormats, TheFormatIsTheOutputsExtensionOrTheOptions) {
    struct Case {
        std::vector<std::string> options;
        const char* output;
        bool (*check)(const fs::path&);
    };
    const Case cases[] = {
        {{}, "chart.pdf", is_pdf},
        {{}, "chart.PNG", is_png},
        {{}, "chart.svg", is_svg},
        {{}, "chart.picture", is_svg},
        {{"--format", "pdf"}, "chart.picture", is_pdf},
        {{"--format=png"}, "chart.svg", is_png},
    };
    fs::path dir = scratch_dir("formats_choice");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kBundledChart.string(), c.output});
        test::Outcome o = run_program(kPreview, dir, args, "");
        EXPECT_EQ(o.status, 0) << c.output << ": " << o.err;
        EXPECT_TRUE(c.check(dir / c.output)) << c.output;
        fs::remove(dir / c.output);
    }
    // The standard output takes the format of --format.
    test::Outcome piped =
        run_program(kPreview, dir, {"--format", "png", kBundledChart.string(), "-"}, "");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("\x89PNG", 0), 0u);
    fs::remove_all(dir);
}

TEST(PictureFormats, BadFormatsAndResolutionsAreUsageErrors) {
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {{"--format", "gif"}, "unknown format 'gif' (svg, pdf or png)"},
        {{"--dpi", "9"}, "--dpi: '9' is no resolution from 10 to 2400"},
        {{"--dpi", "2401"}, "--dpi: '2401' is no resolution from 10 to 2400"},
        {{"--dpi", "150x"}, "--dpi: '150x' is no resolution from 10 to 2400"},
    };
    fs::path dir = scratch_dir("formats_usage");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kBundledChart.string(), "chart.png"});
        test::Outcome o = run_program(kPreview, dir, args, "");
        EXPECT_EQ(o.status, 2) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir / "chart.png"));
    }
    fs::remove_all(dir);
}

TEST(PictureFormats, ThePdfIsValidWithThePicturesPageSizeTitleAndCreator) {
    if (!has("qpdf") || !has("pdfinfo")) {
        GTEST_SKIP() << "needs qpdf and pdfinfo (Debian's qpdf and poppler-utils)";
    }
    fs::path dir = scratch_dir("formats_pdf");
    struct Case {
        std::vector<std::string> options;
        std::optional<std::pair<double, double>> page_mm;  // nullopt: the SVG's size
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--page", "A4"}, std::pair{210.0, 297.0}},
        {{"--page", "A3", "--landscape"}, std::pair{420.0, 297.0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {kBundledChart.string(), "chart.pdf"});
        ASSERT_EQ(run_program(kPreview, dir, args, "").status, 0);
        args.back() = "chart.svg";
        ASSERT_EQ(run_program(kPreview, dir, args, "").status, 0);
        EXPECT_EQ(std::system(
                      ("qpdf --check '" + (dir / "chart.pdf").string() + "' > /dev/null").c_str()),
                  0);
        auto [width, height] = pdf_size_mm(dir / "chart.pdf");
        auto [want_width, want_height] = c.page_mm.value_or(svg_size_mm(dir / "chart.svg"));
        EXPECT_NEAR(width, want_width, 0.1);
        EXPECT_NEAR(height, want_height, 0.1);
    }
    std::string info = "\n" + output_of("pdfinfo '" + (dir / "chart.pdf").string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("\nTitle: +chart\\.zmf\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nCreator: +rdgl2svg \\(zmf2rd\\) "))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
    fs::remove_all(dir);
}

TEST(PictureFormats, ThePngHasTheResolutionAskedForAndAWhiteOrClearPage) {
    fs::path dir = scratch_dir("formats_png");
    ASSERT_EQ(run_program(kPreview, dir, {kBundledChart.string(), "chart.svg"}, "").status, 0);
    auto [width_mm, height_mm] = svg_size_mm(dir / "chart.svg");
    for (int dpi : {50, 150, 300}) {
        ASSERT_EQ(
            run_program(kPreview, dir,
                        {"--dpi", std::to_string(dpi), kBundledChart.string(), "chart.png"}, "")
                .status,
            0);
        test::Image image = test::read_png(dir / "chart.png");
        EXPECT_EQ(image.width, std::lround(width_mm / 25.4 * dpi)) << dpi << " dpi";
        EXPECT_EQ(image.height, std::lround(height_mm / 25.4 * dpi)) << dpi << " dpi";
        ASSERT_FALSE(image.rgba.empty());
        EXPECT_EQ(image.rgba[3], 255) << "the corner is opaque";
        EXPECT_EQ(image.rgb(0, 0), (std::array<int, 3>{255, 255, 255})) << "the page is white";
    }
    ASSERT_EQ(run_program(kPreview, dir, {"--transparent", kBundledChart.string(), "clear.png"}, "")
                  .status,
              0);
    test::Image clear = test::read_png(dir / "clear.png");
    ASSERT_FALSE(clear.rgba.empty());
    EXPECT_EQ(clear.rgba[3], 0) << "a transparent picture's corner is clear";
    fs::remove_all(dir);
}

TEST(PictureFormats, APictureTooLargeLeavesTheOutputAsItWas) {
    fs::path dir = scratch_dir("formats_large");
    test::write_file(dir / "wide.rd", "IN;SP1;PU0,0;PD400000,0;");
    test::write_file(dir / "wide.png", "the old picture");
    test::Outcome o = run_program(kPreview, dir, {"--dpi", "600", "wide.rd", "wide.png"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(
        o.err.find("rdgl2svg: cannot write output 'wide.png': the picture would be larger than "
                   "20000 pixels a side at 600 dpi; 'wide.png' is unchanged"),
        std::string::npos)
        << o.err;
    EXPECT_EQ(read_file(dir / "wide.png"), "the old picture");
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().rfind(".wide.png", 0), 0u)
            << "a temporary picture is left: " << entry.path();
    }
    fs::remove_all(dir);
}

// A pen's colour in a PNG as it was given: #rgb standing for #rrggbb, #rrggbb, or an SVG
// colour name, in any case.
TEST(PictureFormats, APensColourIsTheOneGiven) {
    struct Case {
        const char* colour;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"#f80", {0xff, 0x88, 0x00}},
        {"#12AB9c", {0x12, 0xab, 0x9c}},
        {"navy", {0x00, 0x00, 0x80}},
        {"DarkOrange", {0xff, 0x8c, 0x00}},
    };
    fs::path dir = scratch_dir("formats_colours");
    test::write_file(dir / "line.rd", "IN;SP1;PU0,0;PD4000,0;");
    for (const Case& c : cases) {
        ASSERT_EQ(run_program(kPreview, dir,
                              {"--pen", std::string("1=") + c.colour, "--pen-width", "1=5",
                               "line.rd", "line.png"},
                              "")
                      .status,
                  0)
            << c.colour;
        test::Image image = test::read_png(dir / "line.png");
        ASSERT_GT(image.width, 0);
        EXPECT_EQ(image.rgb(image.width / 2, image.height / 2), c.rgb) << c.colour;
    }
    fs::remove_all(dir);
}

// A two-byte character's cell as the SVG sets it: the text at its place and baseline, as high
// as the font's size, stretched to its width (in the picture's units, the y axis down).
struct TextCell {
    double x, baseline, height, width;
};
std::vector<TextCell> two_byte_cells(const std::string& svg) {
    std::vector<TextCell> cells;
    std::regex text("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" font-size=\"([0-9.]+)\"([^>]*)>");
    std::regex stretch("scale\\(([0-9.]+) 1\\)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
         ++it) {
        std::string rest = (*it)[4];
        if (rest.find("textLength") != std::string::npos) {
            continue;  // a one-byte character
        }
        double height = std::stod((*it)[3]);
        std::smatch factor;
        double width =
            std::regex_search(rest, factor, stretch) ? height * std::stod(factor[1]) : height;
        cells.push_back({std::stod((*it)[1]), std::stod((*it)[2]), height, width});
    }
    return cells;
}

// A two-byte label in a PNG: drawn with the font fontconfig finds for Japanese (CI installs
// fonts-ipafont-gothic), so that its cell holds the pen's ink; with no such font (fontconfig
// given a configuration without fonts), a box of the cell: ink on its edges, none inside.
TEST(PictureFormats, TwoByteLabelsAreDrawnInTheirCellWithAFontOrAsABox) {
    fs::path dir = scratch_dir("formats_kanji");
    // 売, by its Shift_JIS bytes 0x94 0x84; its cell from the plain SVG's text element.
    test::write_file(dir / "kanji.zmf",
                     " Zorvic ZMF file\nx\nI\nF,8,0,0,0,0,1,0,2000,0,\nK,-1,\x94\x84,\n");
    ASSERT_EQ(
        run_program(kPreview, dir, {"--text-font", "plain", "kanji.zmf", "kanji.svg"}, "").status,
        0);
    std::string svg = read_file(dir / "kanji.svg");
    std::smatch box;
    ASSERT_TRUE(std::regex_search(
        svg, box, std::regex("viewBox=\"([-0-9.]+) ([-0-9.]+) ([0-9.]+) ([0-9.]+)\"")));
    std::vector<TextCell> cells = two_byte_cells(svg);
    ASSERT_EQ(cells.size(), 1u) << svg;
    double x0 = std::stod(box[1]), y0 = std::stod(box[2]), frame_width = std::stod(box[3]);
    double x = cells[0].x, baseline = cells[0].baseline;
    double height = cells[0].height, width = cells[0].width;
    auto ink_in = [&](const test::Image& image, double from_x, double to_x, double from_y,
                      double to_y) {
        double scale = image.width / frame_width;
        int ink = 0;
        for (int py = static_cast<int>((from_y - y0) * scale); py < (to_y - y0) * scale; ++py) {
            for (int px = static_cast<int>((from_x - x0) * scale); px < (to_x - x0) * scale; ++px) {
                if (px >= 0 && py >= 0 && px < image.width && py < image.height &&
                    image.rgb(px, py) != std::array<int, 3>{255, 255, 255}) {
                    ++ink;
                }
            }
        }
        return ink;
    };
    double inner_x = x + width / 4, inner_to_x = x + width * 3 / 4;
    double inner_y = baseline - height * 3 / 4, inner_to_y = baseline - height / 4;

    ASSERT_EQ(run_program(kPreview, dir, {"--stats", "kanji.zmf", "font.png"}, "").status, 0);
    test::Image font = test::read_png(dir / "font.png");
    EXPECT_GT(ink_in(font, inner_x, inner_to_x, inner_y, inner_to_y), 50) << "the kanji's strokes";

    test::write_file(dir / "no-fonts.conf",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                     "\"fonts.dtd\">\n<fontconfig></fontconfig>\n");
    setenv("FONTCONFIG_FILE", (dir / "no-fonts.conf").c_str(), 1);
    test::Outcome o = run_program(kPreview, dir, {"--stats", "kanji.zmf", "box.png"}, "");
    unsetenv("FONTCONFIG_FILE");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("  two-byte labels: boxes of their cells in a PDF or PNG"),
              std::string::npos)
        << o.err;
    test::Image boxed = test::read_png(dir / "box.png");
    EXPECT_EQ(ink_in(boxed, inner_x, inner_to_x, inner_y, inner_to_y), 0)
        << "nothing inside the box";
    EXPECT_GT(ink_in(boxed, x - 20, x + 20, baseline - height, baseline), 20) << "its left edge";
    EXPECT_GT(ink_in(boxed, x, x + width, baseline - 20, baseline + 20), 20) << "its bottom edge";
    fs::remove_all(dir);
}

// A two-byte label's characters stand in the same places, as wide and as high, in the SVG
// (as rsvg-convert renders it), the PNG and the PDF (as pdftoppm renders it): each one's ink
// lies in its cell, as high as the cell, and is as wide as the PNG's to within a tenth of the
// cell. (The Greek letters' shapes are the fonts' own: the SVG's viewer may take another.)
// (The SVG once set them in a font a cell's share larger than the others do, stretched to
// the cell only where the viewer follows textLength, which rsvg-convert does not.)
TEST(PictureFormats, TwoByteLabelsAreSpacedAlikeInEveryFormat) {
    if (!has("pdftoppm") || !has("rsvg-convert")) {
        GTEST_SKIP() << "needs pdftoppm and rsvg-convert (Debian's poppler-utils and librsvg2-bin)";
    }
    if (output_of("fc-list :lang=ja family").empty()) {
        GTEST_SKIP() << "needs a font for Japanese (Debian's fonts-ipafont-gothic)";
    }
    fs::path dir = scratch_dir("formats_kanji_cells");
    // Five kana, three Greek letters and a kanji (JIS 2422 2424 2426 2428 242A, 2641 2642
    // 2643, 4764), 6 mm wide and 9 mm high, a cell and a half apart.
    test::write_file(dir / "kana.rd",
                     "IN;SP1;SI0.6,0.9;PU400,2000;LB\x1bK$\"$$$&$($*&A&B&CGd\x1bH\x03");
    for (const char* output : {"kana.svg", "kana.png", "kana.pdf"}) {
        ASSERT_EQ(run_program(kPreview, dir, {"kana.rd", output}, "").status, 0) << output;
    }
    std::string svg = read_file(dir / "kana.svg");
    // The cells as the plotter lays them: 240 x 360 units, from (400, 2000) on, each one and a
    // half widths after the last (the y axis down in the pictures).
    std::vector<TextCell> cells;
    for (int i = 0; i < 9; ++i) {
        cells.push_back({400.0 + 360 * i, -2000, 360, 240});
    }
    EXPECT_EQ(two_byte_cells(svg).size(), 9u) << svg;
    std::smatch box;
    ASSERT_TRUE(std::regex_search(
        svg, box, std::regex("viewBox=\"([-0-9.]+) ([-0-9.]+) ([0-9.]+) ([0-9.]+)\"")));
    double x0 = std::stod(box[1]), y0 = std::stod(box[2]), frame_width = std::stod(box[3]);

    test::Image png = test::read_png(dir / "kana.png");
    ASSERT_EQ(std::system(("pdftoppm -r 150 -png -singlefile '" + (dir / "kana.pdf").string() +
                           "' '" + (dir / "from-pdf").string() + "'")
                              .c_str()),
              0);
    const std::pair<const char*, test::Image> pictures[] = {
        {"PNG", png},
        {"SVG", test::render_svg(dir / "kana.svg", png.width)},
        {"PDF", test::read_png(dir / "from-pdf.png")}};
    // The ink's extent, in the picture's units, in the band of a cell and half the gaps to
    // either side of it: left, right, top and bottom.
    auto ink_box = [&](const test::Image& image, const TextCell& cell) {
        double scale = image.width / frame_width;
        double gap = cell.width / 2;
        std::array<double, 4> found{1e9, -1e9, 1e9, -1e9};
        for (int py = static_cast<int>((cell.baseline - 1.5 * cell.height - y0) * scale);
             py < (cell.baseline + 0.5 * cell.height - y0) * scale; ++py) {
            for (int px = static_cast<int>((cell.x - gap - x0) * scale);
                 px < (cell.x + cell.width + gap - x0) * scale; ++px) {
                if (px >= 0 && py >= 0 && px < image.width && py < image.height &&
                    image.rgb(px, py)[0] < 128) {
                    double ux = px / scale + x0, uy = py / scale + y0;
                    found = {std::min(found[0], ux), std::max(found[1], ux), std::min(found[2], uy),
                             std::max(found[3], uy)};
                }
            }
        }
        return found;
    };
    for (const TextCell& cell : cells) {
        std::array<double, 4> reference = ink_box(png, cell);
        for (const auto& [format, image] : pictures) {
            ASSERT_GT(image.width, 0) << format;
            std::array<double, 4> ink = ink_box(image, cell);
            std::string where =
                std::string(format) + ", the character at x " + std::to_string(cell.x);
            double tolerance = cell.width / 10;
            EXPECT_GE(ink[0], cell.x - tolerance) << where;
            EXPECT_LE(ink[1], cell.x + cell.width + tolerance) << where;
            EXPECT_GE(ink[2], cell.baseline - cell.height - tolerance) << where;
            EXPECT_NEAR(ink[1] - ink[0], reference[1] - reference[0], tolerance) << where;
        }
    }
    fs::remove_all(dir);
}

// The chart (305 mm wide) on a page of 100 x 50 mm: cut off at full size, whole with --fit;
// the pie, at the chart's right, shows only in the fitted picture.
TEST(PictureFormats, FitScalesADrawingBeyondThePageDownToIt) {
    fs::path dir = scratch_dir("formats_fit");
    auto pie_shows = [](const test::Image& image) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.rgb(x, y) == std::array<int, 3>{0xe0, 0xc0, 0x00}) {
                    return true;
                }
            }
        }
        return false;
    };
    for (bool fit : {false, true}) {
        std::vector<std::string> args{"--page", "100x50", kBundledChart.string(), "page.png"};
        if (fit) {
            args.insert(args.begin(), "--fit");
        }
        ASSERT_EQ(run_program(kPreview, dir, args, "").status, 0);
        test::Image image = test::read_png(dir / "page.png");
        EXPECT_EQ(image.width, std::lround(100 / 25.4 * 150));
        EXPECT_EQ(image.height, std::lround(50 / 25.4 * 150));
        EXPECT_EQ(pie_shows(image), fit) << (fit ? "with" : "without") << " --fit";
    }
    fs::remove_all(dir);
}

// A frame of 600 x 200 mm (and one of 200 x 600) with --page A4 --fit, in all three formats:
// the page is turned to the drawing (across for the wide one, upright for the tall one), and
// the whole frame is inside it, in its proportions, and with its margin (scaled with it)
// spans the page: a drawing cut off at an edge would reach the edge, one not scaled to the
// page would span the wrong share of it.
// --orientation portrait keeps the wide frame on an upright page, still whole.
TEST(PictureFormats, FitPutsTheWholeDrawingOnAPageTurnedToIt) {
    if (!has("pdftoppm") || !has("rsvg-convert")) {
        GTEST_SKIP() << "needs pdftoppm and rsvg-convert (Debian's poppler-utils and librsvg2-bin)";
    }
    fs::path dir = scratch_dir("formats_fit_page");
    test::write_file(dir / "wide.rd", "IN;SP1;PU0,0;PD24000,0,24000,8000,0,8000,0,0;PU;");
    test::write_file(dir / "tall.rd", "IN;SP1;PU0,0;PD8000,0,8000,24000,0,24000,0,0;PU;");
    struct Case {
        const char* input;
        std::vector<std::string> options;
        bool across;        // the page is wider than tall
        double proportion;  // the frame's width over its height
    };
    const Case cases[] = {
        {"wide.rd", {}, true, 3},
        {"tall.rd", {}, false, 1 / 3.0},
        {"wide.rd", {"--orientation", "portrait"}, false, 3},
        {"tall.rd", {"--landscape"}, true, 1 / 3.0},
    };
    const double pixels_per_mm = 150 / 25.4;
    for (const Case& c : cases) {
        for (const char* format : {"png", "pdf", "svg"}) {
            std::vector<std::string> args{"--page", "A4", "--fit"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            std::string picture = std::string("picture.") + format;
            args.insert(args.end(), {c.input, picture});
            std::string what = std::string(c.input) + " as " + format;
            for (const std::string& option : c.options) {
                what += " " + option;
            }
            ASSERT_EQ(run_program(kPreview, dir, args, "").status, 0) << what;
            test::Image image;
            if (std::string(format) == "png") {
                image = test::read_png(dir / picture);
            } else if (std::string(format) == "pdf") {
                ASSERT_EQ(
                    std::system(("pdftoppm -r 150 -png -singlefile '" + (dir / picture).string() +
                                 "' '" + (dir / "from-pdf").string() + "'")
                                    .c_str()),
                    0);
                image = test::read_png(dir / "from-pdf.png");
            } else {
                image = test::render_svg(dir / picture, c.across ? 1754 : 1240);
                fs::rename(dir / "picture.png", dir / "from-svg.png");
            }
            ASSERT_GT(image.width, 0) << what;
            EXPECT_NEAR(image.width, (c.across ? 297 : 210) * pixels_per_mm, 2) << what;
            EXPECT_NEAR(image.height, (c.across ? 210 : 297) * pixels_per_mm, 2) << what;
            test::InkBox ink = test::ink_box(image);
            ASSERT_TRUE(ink.found) << what;
            EXPECT_GT(ink.left, 0) << what;
            EXPECT_GT(ink.top, 0) << what;
            EXPECT_LT(ink.right, image.width - 1) << what;
            EXPECT_LT(ink.bottom, image.height - 1) << what;
            // Along the side it fills, the frame with its margin (610 mm of 600) spans the page.
            bool fills_across = c.proportion * image.height > image.width;
            double span = fills_across ? ink.right - ink.left : ink.bottom - ink.top;
            double page = fills_across ? image.width : image.height;
            EXPECT_NEAR(span, page * 600 / 610, page * 0.01) << what;
            double proportion = static_cast<double>(ink.right - ink.left) / (ink.bottom - ink.top);
            EXPECT_NEAR(proportion, c.proportion, c.proportion * 0.03) << what;
        }
    }
    fs::remove_all(dir);
}

// A PDF or PNG reads its stream twice (the extent, then the drawing): from a named file, from
// a file on the standard input (read again from where the stream began in it, after a
// first line that another program took), and from a pipe (copied as it is first read), the
// picture is the same.
TEST(PictureFormats, AStreamReadTwiceGivesTheSamePictureFromAFileOrAPipe) {
    fs::path dir = scratch_dir("formats_twice");
    ASSERT_EQ(run_program(ZMF2RD_BINARY, dir, {kBundledChart.string(), "chart.rd"}, "").status, 0);
    std::string stream = read_file(dir / "chart.rd");
    // The line taken would draw a long red line if it were read again.
    test::write_file(dir / "after-a-line.rd", "IN;SP2;PD0,0,12000,8000;\n" + stream);
    for (const char* format : {"png", "pdf"}) {
        std::string named = std::string("named.") + format;
        ASSERT_EQ(run_program(kPreview, dir, {"chart.rd", named}, "").status, 0) << format;
        std::string from_file =
            "exec 3<after-a-line.rd; head -n 1 <&3 >/dev/null; exec \"$0\" "
            "--format " +
            std::string(format) + " - - <&3";
        std::string from_pipe = "cat chart.rd | \"$0\" --format " + std::string(format) + " - -";
        for (const std::string& command : {from_file, from_pipe}) {
            test::Outcome o = run_program("/bin/sh", dir, {"-c", command, kPreview}, "");
            EXPECT_EQ(o.status, 0) << command << ": " << o.err;
            std::string picture = read_file(dir / named);
            if (std::string(format) == "pdf") {
                // A PDF carries its date and its input's name ("-" here): its streams, the page
                // among them, have the same lengths.
                auto lengths = [](const std::string& pdf) {
                    std::string found;
                    std::regex length("/Length ([0-9]+)");
                    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), length);
                         it != std::sregex_iterator(); ++it) {
                        found += (*it)[1].str() + " ";
                    }
                    return found;
                };
                EXPECT_EQ(lengths(o.out), lengths(picture)) << command;
                EXPECT_NE(lengths(picture), "");
            } else {
                EXPECT_EQ(o.out, picture) << command;
            }
        }
    }
    fs::remove_all(dir);
}

// The PNG, the PDF rendered by pdftoppm and the SVG rendered by rsvg-convert, all at 150
// dpi, show the same drawing. The renderers smooth edges differently and size the page to
// the pixel differently (pdftoppm rounds up), and the fills' rings, one pen width apart, are
// finer than two pixels, so single pixels alias differently; the labels are set by different
// text engines (pango for the SVG, cairo's own for the PDF and PNG). The pictures are
// therefore compared in blocks of 4 x 4 pixels (0.7 mm), of which at most 2 % may differ by
// more than a third of the scale: a missing or misplaced stroke, a wrong colour or a wrong
// size exceeds that many times over, as the last check shows.
TEST(PictureFormats, TheThreeFormatsShowTheSameDrawing) {
    if (!has("pdftoppm") || !has("rsvg-convert")) {
        GTEST_SKIP() << "needs pdftoppm and rsvg-convert (Debian's poppler-utils and librsvg2-bin)";
    }
    fs::path dir = scratch_dir("formats_same");
    for (const char* output : {"chart.png", "chart.pdf", "chart.svg"}) {
        ASSERT_EQ(run_program(kPreview, dir, {kBundledChart.string(), output}, "").status, 0);
    }
    test::Image png = test::read_png(dir / "chart.png");
    ASSERT_EQ(std::system(("pdftoppm -r 150 -png -singlefile '" + (dir / "chart.pdf").string() +
                           "' '" + (dir / "from-pdf").string() + "'")
                              .c_str()),
              0);
    test::Image pdf = test::read_png(dir / "from-pdf.png");
    test::Image svg = test::render_svg(dir / "chart.svg", png.width);
    ASSERT_GT(png.width, 0);
    EXPECT_LE(std::abs(pdf.width - png.width), 1);
    EXPECT_LE(std::abs(svg.height - png.height), 1);
    test::Image blocks = test::averaged(png, 4);
    EXPECT_LT(test::share_differing(blocks, test::averaged(pdf, 4), 85), 0.02);
    EXPECT_LT(test::share_differing(blocks, test::averaged(svg, 4), 85), 0.02);
    // And the tolerance tells a different drawing apart: the same chart with its bars black.
    ASSERT_EQ(run_program(kPreview, dir,
                          {"--pen", "3=black", "--pen", "4=black", "--pen", "5=black", "--pen",
                           "6=black", kBundledChart.string(), "black.png"},
                          "")
                  .status,
              0);
    EXPECT_GT(
        test::share_differing(blocks, test::averaged(test::read_png(dir / "black.png"), 4), 85),
        0.02);
    fs::remove_all(dir);
}

// A label in the plain font leans the way its slant says, in the PNG and in the PDF as in
// the SVG: with SL1 an upright stroke (the letter I) runs to the right as it rises, with SL-1
// to the left.
TEST(PictureFormats, APlainLabelLeansAsItsSlantSays) {
    if (!has("pdftoppm")) {
        GTEST_SKIP() << "needs pdftoppm (Debian's poppler-utils)";
    }
    fs::path dir = scratch_dir("formats_slant");
    // The mean column of the ink in the upper and in the lower half of the rows with ink.
    auto lean_of = [](const test::Image& image) {
        int top = image.height, bottom = -1;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.rgb(x, y)[0] < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        double sums[2] = {0, 0};
        int counts[2] = {0, 0};
        for (int y = top; y <= bottom; ++y) {
            int half = y < (top + bottom) / 2 ? 0 : 1;
            for (int x = 0; x < image.width; ++x) {
                if (image.rgb(x, y)[0] < 128) {
                    sums[half] += x;
                    ++counts[half];
                }
            }
        }
        if (counts[0] == 0 || counts[1] == 0) {
            return 0.0;
        }
        return sums[0] / counts[0] - sums[1] / counts[1];  // > 0: the top lies to the right
    };
    for (const char* slant : {"0.5", "-0.5"}) {
        // Pen 2, in white, only widens the picture around the label.
        std::string stream =
            "IN;SP2;PU-3000,-3000;PD-2990,-3000;PU4000,4000;PD4010,4000;SP1;"
            "SI1,1.5;SL" +
            std::string(slant) + ";PU0,0;LBI\x03";
        test::write_file(dir / "label.rd", stream);
        for (const char* output : {"label.png", "label.pdf"}) {
            ASSERT_EQ(
                run_program(kPreview, dir,
                            {"--text-font", "plain", "--pen", "2=white", "label.rd", output}, "")
                    .status,
                0)
                << output;
        }
        ASSERT_EQ(std::system(("pdftoppm -r 150 -png -singlefile '" + (dir / "label.pdf").string() +
                               "' '" + (dir / "from-pdf").string() + "'")
                                  .c_str()),
                  0);
        for (const char* picture : {"label.png", "from-pdf.png"}) {
            test::Image image = test::read_png(dir / picture);
            ASSERT_GT(image.width, 0) << picture;
            double lean = lean_of(image);
            EXPECT_GT(lean * std::stod(slant), 3) << picture << " with SL" << slant << ": " << lean;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
