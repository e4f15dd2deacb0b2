// Command-line tests: metafile fixtures through the real zmf2rd binary, and whole runs in
// memory for inputs too large or too odd to keep as files.
//
// A fixture is a folder under tests/driver/fixtures holding:
//   args             the arguments, one a line; @IN is the input's path, @OUT the output's
//   input.zmf        the metafile, used as it stands (optional)
//   input.esc        the metafile with escapes (\r \n \\ \xHH; real newlines are layout)
//   stdin.esc        what the standard input holds (optional; else it is empty)
//   output_before    the output file's content before the run (optional)
//   expected.rd      the output file's bytes, escaped; absent: the output must not exist,
//                    or, with output_before, must be left as it was
//   expected.err     the standard error, escaped
//   status           the exit status
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/messages.hpp"
#include "driver/run.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/in_memory_run.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::escape;
using test::Outcome;
using test::read_file;
using test::run_binary;
using test::scratch_dir;
using test::unescape;
using test::write_file;

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ZMF_FIXTURES_DIR)) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Fixture : public testing::TestWithParam<std::string> {};

TEST_P(Fixture, OutputErrorsAndStatusAreExact) {
    fs::path fixture = fs::path(ZMF_FIXTURES_DIR) / GetParam();
    fs::path dir = scratch_dir(GetParam());
    fs::path input = dir / "input.zmf";
    fs::path output = dir / "output.rd";
    if (fs::exists(fixture / "input.zmf")) {
        fs::copy_file(fixture / "input.zmf", input);
    } else if (fs::exists(fixture / "input.esc")) {
        write_file(input, unescape(read_file(fixture / "input.esc")));
    }
    fs::path stdin_path = dir / "stdin";
    write_file(stdin_path, fs::exists(fixture / "stdin.esc")
                               ? unescape(read_file(fixture / "stdin.esc"))
                               : std::string());
    bool had_output = fs::exists(fixture / "output_before");
    if (had_output) {
        fs::copy_file(fixture / "output_before", output);
    }

    std::vector<std::string> args;
    std::istringstream lines(read_file(fixture / "args"));
    for (std::string a; std::getline(lines, a);) {
        if (a == "@IN") {
            a = input.string();
        } else if (a == "@OUT") {
            a = output.string();
        }
        args.push_back(a);
    }

    Outcome o = run_binary(dir, args, stdin_path);
    EXPECT_EQ(o.status, std::stoi(read_file(fixture / "status")));
    EXPECT_EQ(escape(o.err), escape(unescape(read_file(fixture / "expected.err"))));
    EXPECT_EQ(o.out, "") << "nothing goes to standard output";
    if (fs::exists(fixture / "expected.rd")) {
        ASSERT_TRUE(fs::exists(output));
        EXPECT_EQ(escape(read_file(output)), escape(unescape(read_file(fixture / "expected.rd"))));
    } else if (had_output) {
        EXPECT_EQ(read_file(output), read_file(fixture / "output_before"));
    } else {
        EXPECT_FALSE(fs::exists(output));
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Fixture, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             return param_info.param;
                         });

const std::string kBanner(driver::messages::kBanner);

TEST(CommandLine, AWriteToABrokenPipeIsReported) {
    fs::path dir = scratch_dir("pipe");
    write_file(dir / "in.zmf", " Zorvic ZMF file\nsecond\nI,0,\n");
    Outcome o = run_binary(dir, {"in.zmf", "/dev/stdout"}, "", true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, kBanner + "ZMF2DL : Can not write output file.\n");
    fs::remove_all(dir);
}

TEST(CommandLine, AnOutputNamingTheInputIsRefusedAndTheInputKept) {
    fs::path dir = scratch_dir("same");
    std::string metafile = " Zorvic ZMF file\nsecond\nI,0,\n";
    write_file(dir / "in.zmf", metafile);
    fs::create_hard_link(dir / "in.zmf", dir / "link.zmf");
    for (const std::string& out :
         std::vector<std::string>{"in.zmf", "./in.zmf", "link.zmf", (dir / "in.zmf").string()}) {
        Outcome o = run_binary(dir, {"in.zmf", out}, "");
        EXPECT_EQ(o.status, 1) << out;
        EXPECT_EQ(o.err, kBanner + "ZMF2DL : Can not open output file.\n") << out;
        EXPECT_EQ(read_file(dir / "in.zmf"), metafile) << out;
    }
    // The same through the standard input.
    Outcome o = run_binary(dir, {"-", "in.zmf"}, dir / "in.zmf");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(read_file(dir / "in.zmf"), metafile);
    fs::remove_all(dir);
}

TEST(CommandLine, AClosedStandardInputCannotBeOpened) {
    fs::path dir = scratch_dir("closed");
    Outcome o = run_binary(dir, {"-", "out.rd"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, kBanner + "ZMF file open error.\n");
    EXPECT_FALSE(fs::exists(dir / "out.rd"));
    fs::remove_all(dir);
}

// ---- Whole runs in memory ----------------------------------------------------------------

using test::MemoryRun;
using test::run_in_memory;

TEST(Run, CommentLinesAreEchoedWithTheirLineNumber) {
    std::string metafile = " Zorvic ZMF file\nsecond\n";
    for (int line = 3; line < 40000; ++line) {
        metafile += "I\n";
    }
    metafile += "%,-1,far,\n";
    MemoryRun r = run_in_memory(metafile);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + "40000%far,\n");
}

TEST(Run, AMillionLinesConvertInOnePass) {
    std::string metafile = " Zorvic ZMF file\nsecond\n";
    metafile.reserve(metafile.size() + 11000000);
    for (int i = 0; i < 1000000; ++i) {
        metafile += "T,2,0,0,\n";
    }
    MemoryRun r = run_in_memory(metafile);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(),
              std::string("PD0,11800").size() + 999999 * std::string(",0,11800").size());
}

class BrokenSource : public io::ByteSource {
  public:
    ssize_t read(char* data, std::size_t size) override {
        if (done_) {
            return -1;
        }
        done_ = true;
        return static_cast<ssize_t>(std::string_view(" Zorvic ZMF file\nx\nI\n").copy(data, size));
    }

  private:
    bool done_ = false;
};

// What was converted before the error is not kept: a cut plot file would plot half a drawing.
TEST(Run, AReadErrorIsReportedAndNoPartialPlotIsKept) {
    BrokenSource source;
    MemoryRun r = run_in_memory(source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "ZMF file read error.\n");
    EXPECT_EQ(r.out, "");
}

TEST(Run, MissingPrinterOrSerialDeviceIsReported) {
    output::DevicePaths missing{"/nonexistent/lp0", "/nonexistent/ttyS0"};
    for (std::string_view route : {"PRN", "AUX"}) {
        MemoryRun r = run_in_memory(" Zorvic ZMF file\nx\nI\n", {}, {missing, route});
        EXPECT_EQ(r.status, 1) << route;
        EXPECT_EQ(r.err, kBanner + "ZMF2DL : Can not open output file.\n") << route;
    }
}

TEST(Run, WriteFailureStopsTheRun) {
    std::string metafile = " Zorvic ZMF file\nx\n";
    for (int i = 0; i < 100000; ++i) {
        metafile += "I\n%,-1,c,\n";
    }
    test::MemoryRunSetup full_disk;
    full_disk.output_limit = 1000;
    MemoryRun r = run_in_memory(metafile, {}, full_disk);
    EXPECT_EQ(r.status, 1);
    const std::string& err_text = r.err;
    // The run stops at the first refused buffer: far fewer comments than lines were echoed.
    EXPECT_LT(err_text.size(), 100000u * 8);
    EXPECT_EQ(err_text.substr(err_text.size() - 36), "ZMF2DL : Can not write output file.\n");
}

}  // namespace
}  // namespace zmf::test
