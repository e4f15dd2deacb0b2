// The preview's failure paths through the real program: closed standard streams, a full
// disk, option values that cannot be drawn, hostile numbers, and labels of any length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rdgl/plotter.hpp"
#include "rdgl/stream_parser.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/row_names.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::parse_svg;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::write_file;

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The preview with one of its standard descriptors closed, through the shell's ">&-".
test::Outcome run_closing(const fs::path& dir, const std::string& redirection,
                          const std::vector<std::string>& args) {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" " + redirection, kPreview};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", dir, shell, dir / "in.rd");
}

TEST(PreviewFailures, AClosedStandardStreamIsRefused) {
    fs::path dir = scratch_dir("preview_closed");
    write_file(dir / "in.rd", "IN;SP1;PD400,400;");
    test::Outcome no_input = run_closing(dir, "<&-", {"-", "x.svg"});
    EXPECT_EQ(no_input.status, 1);
    EXPECT_NE(no_input.err.find("cannot open input '-': the standard input is closed"),
              std::string::npos)
        << no_input.err;
    EXPECT_FALSE(fs::exists(dir / "x.svg"));
    test::Outcome no_output = run_closing(dir, ">&-", {"in.rd", "-"});
    EXPECT_EQ(no_output.status, 1);
    EXPECT_NE(no_output.err.find("cannot write output '-': the standard output is closed"),
              std::string::npos)
        << no_output.err;
    EXPECT_EQ(listing(dir),
              (std::vector<std::string>{"in.rd", "stderr.captured", "stdout.captured"}));
    fs::remove_all(dir);
}

// A device named as the output is written in place, never replaced.
// A file named as a metafile whose header line is damaged, and text of which no instruction
// is understood, are refused in every format: status 1, a message that names the input and
// says what is wrong, and no picture (an old one is left as it was; none goes to the
// standard output). An empty stream draws nothing and is drawn.
TEST(PreviewFailures, AFileThatIsNoPlotIsRefusedInEveryFormat) {
    fs::path dir = scratch_dir("preview_no_plot");
    std::string chart = read_file(fs::path(ZMF_EXAMPLES_DIR) / "chart.zmf");
    std::string damaged = chart;
    damaged[2] ^= 0x20;  // one letter of the header line in the other case
    write_file(dir / "damaged.zmf", damaged);
    // Two lines of text: two stretches not understood, each to its line's end.
    write_file(dir / "letter.rd", "Dear plotter,\nplease draw a chart.\n");
    write_file(dir / "empty.rd", "");
    struct Case {
        const char* input;
        const char* message;  // empty: drawn, status 0
    };
    const Case cases[] = {
        {"damaged.zmf",
         "rdgl2svg: input 'damaged.zmf' is named as a metafile but does not begin with a "
         "metafile's header line: it is damaged, or no metafile; no picture is written\n"},
        {"letter.rd",
         "rdgl2svg: input 'letter.rd' is no plotter stream: none of its 2 instruction(s) was "
         "understood; no picture is written\n"},
        {"empty.rd", ""},
    };
    for (const Case& c : cases) {
        for (const char* format : {"svg", "png", "pdf"}) {
            std::string what = std::string(c.input) + " as " + format;
            std::string output = std::string("old.") + format;
            write_file(dir / output, "the old picture");
            test::Outcome named = run_program(kPreview, dir, {c.input, output}, "");
            test::Outcome piped =
                run_program(kPreview, dir, {"--format", format, "-", "-"}, dir / c.input);
            if (*c.message == '\0') {
                EXPECT_EQ(named.status, 0) << what << ": " << named.err;
                EXPECT_NE(read_file(dir / output), "the old picture") << what;
                EXPECT_EQ(piped.status, 0) << what << ": " << piped.err;
                continue;
            }
            EXPECT_EQ(named.status, 1) << what;
            EXPECT_EQ(named.err, c.message) << what;
            EXPECT_EQ(read_file(dir / output), "the old picture") << what;
            EXPECT_EQ(piped.status, 1) << what;
            EXPECT_EQ(piped.out, "") << what;
        }
    }
    std::vector<std::string> left = listing(dir);
    std::erase_if(left, [](const std::string& name) { return name.ends_with(".captured"); });
    EXPECT_EQ(left, (std::vector<std::string>{"damaged.zmf", "empty.rd", "letter.rd", "old.pdf",
                                              "old.png", "old.svg"}));
    fs::remove_all(dir);
}

TEST(PreviewFailures, ADeviceOutputIsWrittenInPlace) {
    fs::path dir = scratch_dir("preview_device");
    write_file(dir / "in.rd", "IN;SP1;PD400,400;");
    test::Outcome o = run_program(kPreview, dir, {"in.rd", "/dev/full"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write output '/dev/full'"), std::string::npos) << o.err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
    fs::remove_all(dir);
}

// A 64 KiB tmpfs (needs root): a picture too large for it leaves the old one as it was and
// no temporary file, and names the file that failed; a full TMPDIR does not matter to a
// picture written elsewhere.
TEST(PreviewFailures, AFullDiskKeepsTheOldPicture) {
    fs::path dir = scratch_dir("preview_full_disk");
    test::SmallDisk disk(dir / "small");
    if (!disk.ok()) {
        GTEST_SKIP() << disk.why();
    }
    const fs::path& small = disk.path();
    std::string stream = "IN;SP1;";
    for (int i = 0; i < 20000; ++i) {
        stream += "PU" + std::to_string(i) + ",0;PD" + std::to_string(i) + ",4000;";
    }
    write_file(dir / "in.rd", stream);
    write_file(small / "keep.svg", "<svg>the old picture</svg>\n");
    test::Outcome full = run_program(kPreview, dir, {"in.rd", (small / "keep.svg").string()}, "");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    std::string unchanged = (small / "keep.svg").string();
    unchanged.insert(0, 1, '\'');
    unchanged += "' is unchanged";
    EXPECT_NE(full.err.find(unchanged), std::string::npos) << full.err;
    EXPECT_EQ(read_file(small / "keep.svg"), "<svg>the old picture</svg>\n");
    EXPECT_EQ(listing(small), std::vector<std::string>{"keep.svg"});

    const char* old_tmpdir = std::getenv("TMPDIR");
    std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
    write_file(small / "filler", std::string(60000, 'x'));
    setenv("TMPDIR", small.c_str(), 1);
    test::Outcome elsewhere = run_program(kPreview, dir, {"in.rd", "out.svg"}, "");
    if (old_tmpdir != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_TRUE(parse_svg(read_file(dir / "out.svg")).well_formed);
    disk.unmount();
    fs::remove_all(dir);
}

// A picture is written once, into a new file beside the output that has no name until the
// picture is whole: a run stopped half-way leaves the folder as it was.
TEST(PreviewFailures, AStoppedRunLeavesNothingBehind) {
    fs::path dir = scratch_dir("preview_stopped");
    int probe = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "the scratch folder's file system makes no unnamed files (O_TMPFILE)";
    }
    close(probe);
    write_file(dir / "out.svg", "<svg>the old picture</svg>\n");
    int stream[2];
    ASSERT_EQ(pipe2(stream, O_CLOEXEC), 0);
    pid_t pid = test::spawn_program(kPreview, {"-", (dir / "out.svg").string()}, stream[0]);
    close(stream[0]);
    std::string part = "IN;SP1;";
    for (int i = 0; i < 20000; ++i) {
        part += "PU" + std::to_string(i) + ",0;PD" + std::to_string(i) + ",4000;";
    }
    ASSERT_EQ(write(stream[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
    // The body is on its way into the new file; the stream has not ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(stream[1]);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.svg"});
    EXPECT_EQ(read_file(dir / "out.svg"), "<svg>the old picture</svg>\n");
    fs::remove_all(dir);
}

struct OptionValueCase {
    std::vector<std::string> options;
    const char* named;  // the option the message names; null when the value is good
};

const OptionValueCase kOptionValueCases[] = {
    {{"--width", "0x10"}, "--width"},
    {{"--width", "1e-300"}, "--width"},
    {{"--width", "0.005"}, "--width"},
    {{"--width", "10.5"}, "--width"},
    {{"--width", "-1"}, "--width"},
    {{"--width", ""}, "--width"},
    {{"--width", "."}, "--width"},
    {{"--width", "0.01"}, nullptr},
    {{"--width", "10"}, nullptr},
    {{"--width", "0.35"}, nullptr},
    {{"--pen-width", "2=0x10"}, "--pen-width"},
    {{"--pen-width", "2=20"}, "--pen-width"},
    {{"--pen-width", "2=1.5"}, nullptr},
    {{"--pen", "1=#"}, "--pen"},
    {{"--pen", "1=#12345678901234567890"}, "--pen"},
    {{"--pen", "1=#12345"}, "--pen"},
    {{"--pen", "1=#ggg"}, "--pen"},
    {{"--pen", "1=notacolour"}, "--pen"},
    {{"--pen", "1=#abc"}, nullptr},
    {{"--pen", "1=#A1b2C3"}, nullptr},
    {{"--pen", "1=darkslategray"}, nullptr},
    {{"--pen", "1=Red"}, nullptr},
};

void PrintTo(const OptionValueCase& c, std::ostream* out) {
    *out << c.options[0] << " '" << c.options[1] << "'";
}

class OptionValues : public testing::TestWithParam<OptionValueCase> {};

TEST_P(OptionValues, ThatCannotBeDrawnAreRefused) {
    const OptionValueCase& c = GetParam();
    fs::path dir =
        scratch_dir("preview_options_" + std::to_string(&c - std::begin(kOptionValueCases)));
    write_file(dir / "in.rd", "IN;SP1;PD400,400;");
    std::vector<std::string> args{"in.rd", "out.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::Outcome o = run_program(kPreview, dir, args, "");
    std::string shown = c.options[0] + " " + c.options[1];
    if (c.named == nullptr) {
        EXPECT_EQ(o.status, 0) << shown << ": " << o.err;
        EXPECT_TRUE(fs::exists(dir / "out.svg")) << shown;
    } else {
        EXPECT_EQ(o.status, 2) << shown << ": a usage error";
        EXPECT_EQ(o.err.rfind(std::string("rdgl2svg: ") + c.named + ":", 0), 0u)
            << shown << ": " << o.err;
        EXPECT_FALSE(fs::exists(dir / "out.svg")) << shown << ": a file was touched";
    }
    fs::remove_all(dir);
}

std::string option_value_text(const OptionValueCase& c) {
    return c.options[0] + "_" + c.options[1];
}
INSTANTIATE_TEST_SUITE_P(PreviewFailures, OptionValues, testing::ValuesIn(kOptionValueCases),
                         test::ByPlace<option_value_text>());

std::string attribute(const test::SvgDocument& doc, const std::string& name) {
    return doc.elements.empty() ? "" : doc.elements[0].attributes.at(name);
}

// Numbers no plotter could take: the figures stay finite, positive where a size, and what
// lies beyond the driver's 32-bit range is skipped, once per instruction.
TEST(PreviewFailures, HostileNumbersGiveNoNonsenseFigures) {
    const std::string far(309, '9');  // about 10^309
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::string> in_stats;
    } cases[] = {
        {"tiny_speed",
         "SP1;VS0.00000000000000001;PD400,0;",
         {"estimated time: 1 min 44 s (104.0 s)", "pen down 1 min 40 s (100.0 s)"}},
        {"longest_stroke", "SP1;PU-2147483648,0;PD2147483647,0;", {"pen 1: 107374.182 m pen down"}},
        {"coordinates_beyond_the_range",
         "SP1;PU0,0;PD" + far + ",-" + far + ";PD400,0;",
         {"pen 1: 0.010 m pen down", "skipped instructions: 1"}},
        {"arc_about_a_far_centre",
         "SP1;PU0,0;PD;AA" + far + ",0,360,5;",
         {"skipped instructions: 1", "pen down in all: 0.000 m"}},
        {"character_size_beyond_the_range",
         "SP1;SI1" + far + ",1;LBA\x03",
         {"skipped instructions: 1"}},
    };
    fs::path dir = scratch_dir("preview_numbers");
    for (const auto& c : cases) {
        write_file(dir / "in.rd", c.stream);
        test::Outcome o = run_program(kPreview, dir, {"in.rd", "out.svg", "--stats"}, "");
        EXPECT_EQ(o.status, 0) << c.name;
        for (const std::string& part : c.in_stats) {
            EXPECT_NE(o.err.find(part), std::string::npos) << c.name << ": " << o.err;
        }
        EXPECT_EQ(o.err.find("inf"), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.find("nan"), std::string::npos) << c.name << ": " << o.err;
        test::SvgDocument svg = parse_svg(read_file(dir / "out.svg"));
        ASSERT_TRUE(svg.well_formed) << c.name;
        double width = std::atof(attribute(svg, "width").c_str());
        double height = std::atof(attribute(svg, "height").c_str());
        EXPECT_GT(width, 0) << c.name << ": " << attribute(svg, "width");
        EXPECT_GT(height, 0) << c.name << ": " << attribute(svg, "height");
    }
    fs::remove_all(dir);
}

// A label ends at its ETX, whatever its length: all 300 characters are drawn, and the pen
// moves past all of them (1.5 character widths of 0.19 cm each, 114 units, at the default
// size).
TEST(PreviewFailures, ALabelOfAnyLengthIsDrawnWhole) {
    struct Sink : rdgl::DrawingSink {
        int characters = 0;
        rdgl::Point stroke_from{0, 0};
        void stroke(int, int, rdgl::Point from, rdgl::Point) override { stroke_from = from; }
        void travel(rdgl::Point, rdgl::Point) override {}
        void character(int, rdgl::Point, const std::string&, double, double, double,
                       double) override {
            ++characters;
        }
    } sink;
    rdgl::Plotter plotter(sink);
    std::string stream = "SP1;PU0,0;LB" + std::string(300, 'a') + "\x03PD0,0;";
    io::MemorySource source(stream);
    ASSERT_TRUE(rdgl::parse_stream(source, plotter));
    EXPECT_EQ(sink.characters, 300);
    EXPECT_DOUBLE_EQ(sink.stroke_from.x, 34200);
    EXPECT_EQ(plotter.statistics().labels, 1);
}

}  // namespace
}  // namespace zmf::test
