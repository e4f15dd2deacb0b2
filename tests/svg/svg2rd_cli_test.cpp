// svg2rd as a user runs it: its size in every unit, its standard input and output, its
// report, its failures (status 1, the file named, an output left as it was), and hostile
// documents, each ending with a clear error or warning in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "svg/options.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/svg/stream_paths.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

// The tests name their files relative to dir, where they have just written them. stdin_path
// matters only to a test that gives "-" as the input.
Outcome svg2rd(const fs::path& dir, const std::vector<std::string>& args,
               const fs::path& stdin_path = {}) {
    return run_program(SVG2RD_BINARY, dir, args, stdin_path);
}

// The size is pasted in as raw attribute text, so a case can leave out width, height or viewBox,
// or give nonsense for them. Nothing is escaped: the body has to be markup already.
std::string document(const std::string& size, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
}

// The length of the one path of a stream, in plotter units.
double drawn_length(const std::string& stream) {
    // Only pen-down runs are paths here, so travel with the pen up adds nothing. The sum runs over
    // every path, which means a line drawn twice or with an extra piece would show as a length
    // over the expected one.
    StreamPaths read = read_stream_paths(stream);
    double length = 0;
    for (const PenPath& path : read.paths) {
        for (std::size_t i = 0; i + 1 < path.points.size(); ++i) {
            length += std::hypot(static_cast<double>(path.points[i + 1].x - path.points[i].x),
                                 static_cast<double>(path.points[i + 1].y - path.points[i].y));
        }
    }
    return length;
}

// A line 100 mm long is 4,000 units, within one, however the document gives its size: units
// on width and height, a viewBox, or 96 px to the inch only where there are no units.
TEST(Svg2rdCli, AHundredMillimetreLineIsFourThousandUnits) {
    fs::path dir = scratch_dir("svg2rd_units");
    struct Case {
        const char* name;
        std::string svg;
    };
    // Each line works out at 100 mm. In inches, 4.437007874 - 0.5 = 3.937007874, times 25.4. In
    // points, 283.464567 / 72 * 25.4. In pixels, 377.952756 / 96 * 25.4. The last case has 300 mm
    // across 3000 units, so 0.1 mm each and 1000 of them. Where a unit is a centimetre or an inch
    // a stroke-width is given, as the default of 1 would be a stroke that wide.
    const Case cases[] = {
        {"mm", document("width=\"150mm\" height=\"20mm\" viewBox=\"0 0 150 20\"",
                        "<path d=\"M10 10 H110\" stroke=\"black\"/>")},
        {"cm", document("width=\"15cm\" height=\"2cm\" viewBox=\"0 0 15 2\"",
                        "<path d=\"M1 1 H11\" stroke=\"black\" stroke-width=\"0.03\"/>")},
        {"in", document("width=\"5in\" height=\"1in\" viewBox=\"0 0 5 1\"",
                        "<path d=\"M0.5 0.5 H4.437007874\" stroke=\"black\" "
                        "stroke-width=\"0.01\"/>")},
        {"pt", document("width=\"425.19685pt\" height=\"50pt\" viewBox=\"0 0 425.19685 50\"",
                        "<path d=\"M10 10 H293.464567\" stroke=\"black\"/>")},
        {"mm in the line", document("width=\"150mm\" height=\"20mm\"",
                                    "<line x1=\"10mm\" y1=\"5mm\" x2=\"110mm\" y2=\"5mm\" "
                                    "stroke=\"black\"/>")},
        {"px as 96 to the inch", document("width=\"600\" height=\"100\"",
                                          "<path d=\"M10 10 H387.952756\" stroke=\"black\"/>")},
        {"viewBox alone",
         document("viewBox=\"0 0 600 100\"", "<path d=\"M10 10 H387.952756\" stroke=\"black\"/>")},
        {"width and a viewBox", document("width=\"300mm\" viewBox=\"0 0 3000 100\"",
                                         "<path d=\"M100 50 H1100\" stroke=\"black\" "
                                         "stroke-width=\"3\"/>")},
    };
    for (const Case& c : cases) {
        write_file(dir / "in.svg", c.svg);
        // Without the optimiser the stream is the line as converted, so the length measured
        // depends on the size alone.
        Outcome run = svg2rd(dir, {"--no-optimise", "in.svg", "out.rd"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        // 100 mm at 40 units to the millimetre is 4000. The stream holds whole units, so rounding
        // the ends can move the length by up to one.
        EXPECT_NEAR(drawn_length(read_file(dir / "out.rd")), 4000, 1) << c.name;
    }
    // A failed ASSERT returns from the test before this line, so the folder and its files then
    // stay behind.
    remove_scratch_dir(dir);
}

// The same drawing goes through named files and through the two dashes, and the bytes have to be
// equal. That also shows that nothing but the stream reaches the standard output.
TEST(Svg2rdCli, TheStandardInputAndOutputAreDash) {
    fs::path dir = scratch_dir("svg2rd_stdio");
    write_file(dir / "in.svg", document("width=\"50mm\" height=\"50mm\" viewBox=\"0 0 50 50\"",
                                        "<path d=\"M0 0 L50 50\" stroke=\"red\"/>"));
    Outcome to_file = svg2rd(dir, {"in.svg", "file.rd"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    Outcome piped = svg2rd(dir, {"-", "-"}, dir / "in.svg");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, read_file(dir / "file.rd"));
    EXPECT_EQ(piped.out.substr(0, 5), "IN;\r\n");
    // No pen table is given here, so this fixes red to pen 2 by default. The hostile documents
    // below rely on that to recognise a red line.
    EXPECT_NE(piped.out.find("SP2;\r\n"), std::string::npos);
    EXPECT_EQ(read_stream_paths(piped.out).wrong, "");
    remove_scratch_dir(dir);
}

// The report is read from the standard error, as the standard output may carry the stream. Each
// line is looked for on its own, so the order of the colours is not part of the test.
TEST(Svg2rdCli, TheReportListsTheColoursTheirPensAndLengths) {
    fs::path dir = scratch_dir("svg2rd_report");
    // The strokes are 100 mm and 50 mm, hence 0.100 m and 0.050 m in the report. #c00000 is not
    // pure red and has no mapping, so it shows the choice of a pen by default, while #0000ff is
    // sent to pen 6 by --pen-map. One white rectangle is fully see-through and the other opaque,
    // and white is to be listed as not drawn.
    write_file(dir / "in.svg",
               document("width=\"200mm\" height=\"100mm\" viewBox=\"0 0 200 100\"",
                        "<path d=\"M10 10 H110\" stroke=\"#c00000\"/>"
                        "<path d=\"M10 20 H60\" stroke=\"#0000ff\"/>"
                        "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"white\" "
                        "fill-opacity=\"0\"/><rect x=\"10\" y=\"30\" width=\"5\" height=\"5\" "
                        "fill=\"#ffffff\"/>"));
    Outcome run = svg2rd(dir, {"--report", "--pen-map", "#0000ff=6", "in.svg", "out.rd"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("svg2rd: 'in.svg': 200.0 x 100.0 mm, drawn at 200.0 x 100.0 mm on "
                           "the plotter's area (420 x 297 mm)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  #0000ff  6    0.050 m (strokes 0.050 m)\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  #c00000  2    0.100 m (strokes 0.100 m)\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  #ffffff  -    not drawn\n"), std::string::npos) << run.err;
    // The total by pen is a separate line from the one by colour; pen 6 has only the blue stroke,
    // so both say 0.050 m.
    EXPECT_NE(run.err.find("  pen 6: 0.050 m\n"), std::string::npos) << run.err;
    remove_scratch_dir(dir);
}

// Status 2 is for a command line that is wrong in itself, against status 1 for a run that fails.
// None of the files named here is ever written, so a status of 2 also shows that the arguments are
// judged before the input is missed.
TEST(Svg2rdCli, UsageErrorsHaveStatusTwo) {
    fs::path dir = scratch_dir("svg2rd_usage");
    // The first two have too few and too many file names. The others each have two names and one
    // bad option, so that option is the only thing to refuse.
    const std::vector<std::string> wrong[] = {
        {"in.svg"},
        {"a", "b", "c"},
        {"--frobnicate", "a", "b"},
        {"--page", "A9", "a", "b"},
        {"--rotate", "45", "a", "b"},
        {"--fill", "solid", "a", "b"},
        {"--tolerance", "0", "a", "b"},
        {"--hatch-spacing", "nan", "a", "b"},
        {"--scale", "1e3", "a", "b"},
        {"--pen-map", "#c00000=9", "a", "b"},
        {"--pens", "9=black", "a", "b"},
        {"--budget", "-1", "a", "b"},
        {"--budget", "3600.5", "a", "b"},
    };
    for (const auto& args : wrong) {
        Outcome run = svg2rd(dir, args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_NE(run.err.find("svg2rd: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Try 'svg2rd --help'"), std::string::npos) << run.err;
    }
    remove_scratch_dir(dir);
}

// Each pen's speed from --pens, after each selection of it: as drawn (bytes worked out by
// hand: 40 units to the millimetre, y up from the drawing's lower left corner), and as the
// optimiser orders it (black first, then red), each pen still at its speed.
TEST(Svg2rdCli, ThePenTablesSpeedsFollowEachSelection) {
    // The colours run black, red, black, so drawing in document order has to select pen 1 twice
    // and the optimiser has something to gather.
    fs::path dir = scratch_dir("svg2rd_speeds");
    write_file(dir / "in.svg", document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                                        "<path d=\"M10 10 H60\" stroke=\"black\"/>"
                                        "<path d=\"M10 20 H60\" stroke=\"red\"/>"
                                        "<path d=\"M10 30 H60\" stroke=\"black\"/>"));
    // Pen 1 gets speed 20 from its last field. Pen 2 names no speed, and the streams below expect
    // VS10 for it.
    const std::vector<std::string> pens = {"--pens", "1=black/0.3/20,2=red"};
    std::vector<std::string> plain = pens;
    plain.insert(plain.end(), {"--no-optimise", "in.svg", "plain.rd"});
    Outcome run = svg2rd(dir, plain);
    ASSERT_EQ(run.status, 0) << run.err;
    // For the first line, x is 10 * 40 = 400 and 60 * 40 = 2400, and y is (100 - 10) * 40 = 3600.
    // The lines at 20 and 30 come to 3200 and 2800 in the same way. VS20 has to come again after
    // the second SP1, since VS10 was set in between.
    EXPECT_EQ(read_file(dir / "plain.rd"),
              "IN;\r\nPA;\r\nSP1;\r\nVS20;\r\nPU400,3600;\r\nPD2400,3600;\r\nSP2;\r\nVS10;\r\n"
              "PU400,3200;\r\nPD2400,3200;\r\nSP1;\r\nVS20;\r\nPU400,2800;\r\nPD2400,2800;\r\n"
              "PU;\r\nSP0;\r\n");
    std::vector<std::string> ordered = pens;
    ordered.insert(ordered.end(), {"in.svg", "ordered.rd"});
    run = svg2rd(dir, ordered);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string stream = read_file(dir / "ordered.rd");
    std::size_t black = stream.find("SP1;\r\n");
    std::size_t red = stream.find("SP2;\r\n");
    ASSERT_NE(black, std::string::npos) << stream;
    ASSERT_NE(red, std::string::npos) << stream;
    EXPECT_LT(black, red) << stream;
    // 13 characters are "SP1;" and "VS20;" with their line ends, 6 + 7, so the speed has to follow
    // the selection directly.
    EXPECT_EQ(stream.substr(black, 13), "SP1;\r\nVS20;\r\n") << stream;
    EXPECT_EQ(stream.substr(red, 13), "SP2;\r\nVS10;\r\n") << stream;
    // No second SP1: both black lines are drawn under one selection.
    EXPECT_EQ(stream.find("SP1;", black + 1), std::string::npos) << stream;
    remove_scratch_dir(dir);
}

// Unless --budget says otherwise, shortening the travel gets a second of work for each
// 100,000 paths, and no more than rdglopt's second.
TEST(Svg2rdCli, TheBudgetGrowsWithThePaths) {
    using namespace zmf::svg;
    // The last value shows the cap: 4,000,000 paths would come to 40 seconds by the rate alone,
    // and get 1. No paths get no time at all.
    EXPECT_EQ(budget_for_paths(0), 0.0);
    EXPECT_DOUBLE_EQ(budget_for_paths(23'000), 0.23);
    EXPECT_DOUBLE_EQ(budget_for_paths(100'000), 1.0);
    EXPECT_DOUBLE_EQ(budget_for_paths(4'000'000), 1.0);
    // The options are parsed within the test, without running the program, because the budget
    // cannot be read from a stream.
    CommandLine options;
    ASSERT_TRUE(parse_options({"--budget", "2.5", "in.svg", "out.rd"}, options).ok());
    EXPECT_EQ(options.request.optimise_budget_seconds, 2.5);
    CommandLine plain;
    ASSERT_TRUE(parse_options({"in.svg", "out.rd"}, plain).ok());
    EXPECT_FALSE(plain.request.optimise_budget_seconds);
}

// A failed run says which file and why, with status 1, and leaves a file named as the output
// as it was.
TEST(Svg2rdCli, AFailureNamesTheFileAndLeavesTheOutputAsItWas) {
    fs::path dir = scratch_dir("svg2rd_failure");
    // The old content is a marker: a run that opened the output for writing before it had a result
    // would empty it, and the comparison in the loop would show that.
    write_file(dir / "out.rd", "what was there");
    write_file(dir / "broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=");
    write_file(dir / "text.svg", "not a drawing at all");
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // The cases are a missing file, XML cut off inside a tag, text that is no XML, one file as
    // both input and output, and a folder. In the fourth the marker file is the input as well, so
    // overwriting it would lose the user's own file.
    const Case cases[] = {
        {{"missing.svg", "out.rd"}, "svg2rd: cannot open input 'missing.svg': No such file"},
        {{"broken.svg", "out.rd"}, "svg2rd: cannot convert 'broken.svg': cannot read it: "},
        {{"text.svg", "out.rd"}, "svg2rd: cannot convert 'text.svg': cannot read it: "},
        {{"out.rd", "out.rd"}, "svg2rd: output 'out.rd' is the input file"},
        {{".", "out.rd"}, "svg2rd: input '.' is a folder"},
    };
    for (const Case& c : cases) {
        Outcome run = svg2rd(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(read_file(dir / "out.rd"), "what was there") << c.said;
    }
    // A sound drawing this time, so the output's missing folder is the only reason left to fail.
    write_file(dir / "good.svg", document("width=\"10mm\" height=\"10mm\"",
                                          "<path d=\"M0 0 L5 5\" stroke=\"black\"/>"));
    Outcome nowhere = svg2rd(dir, {"good.svg", "no/such/folder/out.rd"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("svg2rd: cannot write output 'no/such/folder/out.rd': "),
              std::string::npos)
        << nowhere.err;
    remove_scratch_dir(dir);
}

// Hostile documents: each ends with a clear error or warning, within a memory limit far
// below what the hostile part would take if it were followed, and never a crash.
TEST(Svg2rdCli, HostileDocumentsEndWithAClearErrorOrWarning) {
    fs::path dir = scratch_dir("svg2rd_hostile");
    fs::create_directories(dir / "inside");
    // It lies one folder above the drawing, where a reference with ../ would find it. Its line is
    // red so that its pen gives it away if it is ever drawn.
    write_file(dir / "secret.svg", document("width=\"10mm\" height=\"10mm\"",
                                            "<path id=\"s\" d=\"M0 0 L5 5\" stroke=\"red\"/>"));
    // Entity a is 10 characters and each of the ten from b to k is ten times the one before.
    // Expanded, &k; would be 10 to the 11th characters, from a document of under a thousand or so.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
    for (char e = 'b'; e <= 'k'; ++e) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i) {
            // e - 1 is an int in C++, so it has to be made a char again to be appended as the
            // letter before.
            laughs += std::string("&") + static_cast<char>(e - 1) + ";";
        }
        laughs += "\">";
    }
    laughs +=
        "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"10mm\">"
        "<text>&k;</text></svg>";
    // The markup is well formed and would draw one short line; only the 5000 nested groups are out
    // of the ordinary. The case expects the reading to refuse it rather than to run out of stack.
    std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"10mm\">";
    for (int i = 0; i < 5000; ++i) {
        deep += "<g>";
    }
    deep += "<path d=\"M0 0 L1 1\" stroke=\"black\"/>";
    for (int i = 0; i < 5000; ++i) {
        deep += "</g>";
    }
    deep += "</svg>";
    // The points stay within 0 to 96 and 0 to 88, inside the 100 by 100 viewBox. This is a large
    // but proper drawing, so it has to succeed under the memory limit.
    std::string many = "M0 0";
    for (int i = 0; i < 400000; ++i) {
        many += " L" + std::to_string(i % 97) + " " + std::to_string(i % 89);
    }
    // p0 is one path and each group up to p12 uses the one before it ten times, so the last use
    // stands for 10 to the 12th paths. Already p6, with a million, is over the 500000 elements
    // named in the expected error.
    std::string uses = "<defs><path id=\"p0\" d=\"M0 0 L9 9\" stroke=\"black\"/>";
    for (int i = 1; i <= 12; ++i) {
        std::string g = "<g id=\"p" + std::to_string(i) + "\">";
        for (int k = 0; k < 10; ++k) {
            g += "<use href=\"#p" + std::to_string(i - 1) + "\"/>";
        }
        uses += g + "</g>";
    }
    uses += "</defs><use href=\"#p12\"/>";
    // status is what the run has to return, and said is a piece of text its standard error has to
    // contain, whether as an error or as a warning.
    struct Case {
        const char* name;
        std::string svg;
        int status;
        const char* said;
    };
    // Status 1 is for documents refused as a whole, status 0 for those still drawn with the bad
    // part cut, skipped or warned of. The long dashed line would be 1300000 / 2 = 650000 dashes if
    // all were made, though only the start of it lies on the plotter's area.
    const Case cases[] = {
        {"entities", laughs, 1, "cannot read it: "},
        {"deep nesting", deep, 1, "cannot read it: "},
        {"enormous coordinates",
         document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                  "<path d=\"M10 10 L1e300 1e300 M20 20 L-1e38 30\" stroke=\"black\"/>"
                  "<circle cx=\"1e30\" cy=\"0\" r=\"1e30\" fill=\"red\"/>"),
         0, "beyond the plotter's area (420 x 297 mm): what lies beyond is cut at its edge"},
        {"not a number",
         document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                  "<path d=\"M10 10 L NaN 20 L 30 30\" stroke=\"black\"/>"
                  "<rect x=\"inf\" width=\"nan\" height=\"5\"/>"),
         0, ""},
        {"a path of 400,000 points",
         document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                  "<path fill=\"none\" stroke=\"black\" d=\"" + many + "\"/>"),
         0, ""},
        {"dashes along a line 1.3 km long",
         document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                  "<path d=\"M 10 20 L 1300000 20\" stroke=\"black\" "
                  "stroke-dasharray=\"1 1\"/>"),
         0, "1 shape reaches beyond"},
        {"uses of uses, ten to the twelfth",
         document("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"", uses), 1,
         "cannot draw it: it draws more than 500000 elements, its uses of definitions counted"},
        {"references outside the folder",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"10mm\" height=\"10mm\"><use xlink:href=\"../secret.svg#s\"/>"
         "<image href=\"/etc/passwd\" width=\"5\" height=\"5\"/>"
         "<path d=\"M0 0 L5 5\" stroke=\"black\"/></svg>",
         0,
         "2 references outside the drawing's folder not followed ('../secret.svg#s', "
         "'/etc/passwd')"},
        {"a size of nothing", document("width=\"0\" height=\"10mm\"", ""), 1, "cannot read it"},
        {"a size of a galaxy", document("width=\"1e30mm\" height=\"10mm\"", ""), 1,
         "cannot read it: its size"},
    };
    for (const Case& c : cases) {
        // The drawing is in a folder of its own while the output goes to dir, so that
        // ../secret.svg is outside the drawing's folder and yet really there.
        write_file(dir / "inside" / "in.svg", c.svg);
        // A memory limit for the run: the hostile part followed would take far more. (The
        // address sanitizer reserves its shadow memory beyond any such limit.)
#ifdef __SANITIZE_ADDRESS__
        std::string limited = "exec \"$0\" \"$@\"";
#else
        // The shell counts this limit in units of 1024 bytes, so it is about 1 GB of address
        // space. The program's path arrives as $0 and its arguments as $@. exec puts the program
        // in the shell's place, under the same limit and with its own exit status.
        std::string limited = "ulimit -v 1000000; exec \"$0\" \"$@\"";
#endif
        Outcome run = run_program("/bin/sh", dir,
                                  {"-c", limited, SVG2RD_BINARY, "inside/in.svg", "out.rd"}, "");
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        if (run.status == 0) {
            // Success has to mean a whole stream as well: one that stops part way lacks its SP0;
            // and is reported in wrong.
            StreamPaths read = read_stream_paths(read_file(dir / "out.rd"));
            EXPECT_EQ(read.wrong, "") << c.name;
            for (const PenPath& path : read.paths) {
                for (UnitPoint u : path.points) {
                    // 16800 is 420 * 40 and 11880 is 297 * 40, the plotter's area in units with
                    // the edges included. Coordinates such as 1e300 have to be cut to it and not
                    // wrap round into some other number.
                    EXPECT_TRUE(u.x >= 0 && u.x <= 16800 && u.y >= 0 && u.y <= 11880) << c.name;
                }
            }
        } else {
            // A refusal has to name the input as it was given on the command line, folder
            // included.
            EXPECT_NE(run.err.find("'inside/in.svg'"), std::string::npos) << run.err;
        }
        // A reference outside the folder draws nothing of what it names.
        if (std::string(c.name) == "references outside the folder") {
            for (const PenPath& path : read_stream_paths(read_file(dir / "out.rd")).paths) {
                // Pen 2 is red's by default and the drawing's own line is black, so a path with
                // pen 2 could only come from the file outside.
                EXPECT_NE(path.pen, 2) << "the secret's red line";
            }
        }
    }
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
