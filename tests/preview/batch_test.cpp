// rdgl2svg --output-dir: many inputs at once, each picture named as its input in the folder;
// a failed file is named and the others go on; no picture overwrites another.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::write_file;

// Runs the preview program on several inputs with one output folder, and checks its exit status,
// the exact set of pictures left in the folder and the wording on standard error. Each test builds
// its own scratch folder with the inputs and, inside it, the folder for the pictures, which it
// creates itself. One bad input makes the whole run end with status 1 while the good ones are
// still drawn. The terminal test goes through a shell instead, so that standard error can be a
// pseudo-terminal.
const fs::path kChart = fs::path(ZMF_EXAMPLES_DIR) / "chart.zmf";

// Directory order is unspecified, so the names are sorted before they are compared. Comparing the
// whole list also catches a file that should not be there, such as a picture of a failed input.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Batch, ThreeInputsOneBadGiveTwoPicturesAndTheBadOneNamed) {
    fs::path dir = scratch_dir("batch_one_bad");
    fs::copy_file(kChart, dir / "chart.zmf");
    write_file(dir / "square.rd", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;SP0;");
    fs::create_directory(dir / "out");
    // The missing file stands between the two good ones, so square.pdf shows that the run went on
    // after the failure.
    test::Outcome o = run_program(
        kPreview, dir,
        {"--format", "pdf", "--output-dir", "out", "chart.zmf", "gone.zmf", "square.rd"}, "");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"chart.pdf", "square.pdf"}));
    // rfind from position 0 can match only at the start, so this tests the file's first bytes.
    EXPECT_EQ(read_file(dir / "out/chart.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_NE(o.err.find("rdgl2svg: cannot open input 'gone.zmf': No such file or directory\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("rdgl2svg: 1 of 3 files failed: 'gone.zmf'\n"), std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

// Each message of a batch names its file: a refusal, and a warning about skipped text.
TEST(Batch, EveryMessageNamesItsFile) {
    fs::path dir = scratch_dir("batch_named");
    std::string chart = read_file(kChart);
    // One bit of the first byte is flipped and the rest left as it was: the name still says
    // metafile but the content no longer begins like one.
    chart[0] ^= 0x20;
    write_file(dir / "damaged.zmf", chart);
    // The text hello is the one thing not understood; it costs a warning, and the picture is still
    // written.
    write_file(dir / "mixed.rd", "IN;SP1;PD400,0;hello;PU;");
    fs::create_directory(dir / "out");
    test::Outcome o =
        run_program(kPreview, dir, {"--output-dir", "out", "damaged.zmf", "mixed.rd"}, "");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"mixed.svg"}));
    EXPECT_NE(o.err.find("rdgl2svg: input 'damaged.zmf' is named as a metafile"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("rdgl2svg: warning: 'mixed.rd': 1 instruction(s) not understood and "
                         "skipped\n"),
              std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

TEST(Batch, AllGoodEndsWithStatusZeroAndEachFilesStatistics) {
    fs::path dir = scratch_dir("batch_good");
    write_file(dir / "a.rd", "IN;SP1;PU0,0;PD400,0;SP0;");
    fs::create_directory(dir / "b");
    write_file(dir / "b/b.rd", "IN;SP2;PU0,0;PD0,400;SP0;");
    fs::create_directory(dir / "out");
    // The option is given here in its joined form, with an equals sign. The picture of b/b.rd
    // lands directly in out: only the file name is taken over, while the statistics are headed by
    // the path as given.
    test::Outcome o =
        run_program(kPreview, dir, {"--stats", "--output-dir=out", "a.rd", "b/b.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.svg", "b.svg"}));
    std::size_t first = o.err.find("a.rd:\n");
    std::size_t second = o.err.find("b/b.rd:\n");
    ASSERT_NE(first, std::string::npos) << o.err;
    // A heading not found gives npos, the largest value, which would pass the order check below;
    // hence the separate assertion.
    ASSERT_NE(second, std::string::npos) << o.err;
    EXPECT_LT(first, second);
    fs::remove_all(dir);
}

TEST(Batch, AnInputWhosePictureAnEarlierOneWritesIsLeftOut) {
    fs::path dir = scratch_dir("batch_same_name");
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    write_file(dir / "one/plot.rd", "IN;SP1;PU0,0;PD400,0;SP0;");
    // This line runs to 999 upwards and the first input's to 400 sideways, so the number 400 in
    // the picture tells which of them was drawn.
    write_file(dir / "two/plot.rd", "IN;SP1;PU0,0;PD0,999;SP0;");
    fs::create_directory(dir / "out");
    test::Outcome o =
        run_program(kPreview, dir, {"--output-dir", "out", "one/plot.rd", "two/plot.rd"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("rdgl2svg: 'two/plot.rd': its picture 'out/plot.svg' is an earlier "
                         "input's; left out\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(read_file(dir / "out/plot.svg").find("400"), std::string::npos)
        << "the first input's picture stays";
    fs::remove_all(dir);
}

// On a terminal a line says which file is being drawn, and is cleared before any other
// message and at the end, so that every message stands on a line of its own.
TEST(Batch, OnATerminalALineSaysWhichFileIsBeingDrawn) {
    test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    fs::path dir = scratch_dir("batch_terminal");
    write_file(dir / "a.rd", "IN;SP1;PU0,0;PD400,0;SP0;");
    fs::create_directory(dir / "out");
    // Only standard error goes to the terminal. The program has ended before anything is read, so
    // all it writes must fit in the terminal's buffer.
    std::string command = "cd '" + dir.string() + "' && '" + kPreview +
                          "' --output-dir out a.rd gone.rd 2>'" + terminal.port() + "'";
    // std::system returns a wait status, from which the exit status has to be extracted; it is 1
    // because gone.rd fails.
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    std::string shown;
    char block[4096];
    pollfd p{terminal.plotter_side(), POLLIN, 0};
    // The terminal stays open on this side, so a plain read could block once everything is taken;
    // 200 ms without data counts as the end.
    while (poll(&p, 1, 200) > 0) {
        ssize_t n = read(terminal.plotter_side(), block, sizeof block);
        if (n <= 0) {
            break;
        }
        shown.append(block, static_cast<std::size_t>(n));
    }
    // Back to the first column, then erase to the end of the line. Each progress line ends with
    // the same erase, so a shorter name leaves nothing of a longer one behind it.
    const std::string clear = "\r\x1b[K";
    // Messages end in \r\n here because the terminal's output processing puts a carriage return
    // before each line feed. The closing message has no clear before it, as the progress line is
    // already gone.
    EXPECT_EQ(shown,
              "\rrdgl2svg: 1 of 2: a.rd\x1b[K"
              "\rrdgl2svg: 2 of 2: gone.rd\x1b[K" +
                  clear + "rdgl2svg: cannot open input 'gone.rd': No such file or directory\r\n" +
                  "rdgl2svg: 1 of 2 files failed: 'gone.rd'\r\n");
    fs::remove_all(dir);
}

TEST(Batch, WrongCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--output-dir", "out"}, 2, "rdgl2svg: missing operand\n"},
        {{"--output-dir", "out", "-"},
         2,
         "rdgl2svg: with --output-dir every input is a file, not -\n"},
        {{"--output-dir", "no-such-folder", "a.rd"},
         1,
         "rdgl2svg: cannot write into 'no-such-folder': no such folder\n"},
    };
    fs::path dir = scratch_dir("batch_usage");
    // The folder and a.rd both exist, so each case fails for the reason its message gives and not
    // for a missing file.
    fs::create_directory(dir / "out");
    write_file(dir / "a.rd", "IN;");
    for (const Case& c : cases) {
        test::Outcome o = run_program(kPreview, dir, c.args, "");
        EXPECT_EQ(o.status, c.status) << c.message;
        EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
