// rdglsend and the files around it: no file of the user's is destroyed, a missing device is a
// failure and no file, a pipe without a reader does not hold the run, a journal is checked
// before it is trusted or written, and the standard streams are checked like the others'.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::write_file;

// Each of these runs is refused, and leaves every file as it was and makes none.
TEST(SenderFiles, NoFileOfTheUsersIsDestroyed) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"plot.rd", "plot.rd"}, 1},
        {{"plot.rd", "./hard-link.rd"}, 1},
        {{"plot.rd", "symlink.rd"}, 1},
        {{"--probe", "notes.txt"}, 1},
        {{"--handshake", "xonxoff", "plot.rd", "notes.txt"}, 2},
        {{"--check-errors", "plot.rd", "notes.txt"}, 2},
        {{"--journal", "plot.rd", "plot.rd", "copy.rd"}, 1},
        {{"--journal", "symlink.rd", "plot.rd", "copy.rd"}, 1},
        {{"--journal", "notes.txt", "plot.rd", "notes.txt"}, 1},
        {{"--resume", "plot.rd", "plot.rd", "copy.rd"}, 1},
    };
    const std::string stream = "IN;PA;SP1;PD100,100;SP;";
    const std::string notes = "the user's notes\n";
    fs::path dir = scratch_dir("sender_files_survive");
    for (const Case& c : cases) {
        write_file(dir / "plot.rd", stream);
        write_file(dir / "notes.txt", notes);
        fs::remove(dir / "hard-link.rd");
        fs::remove(dir / "symlink.rd");
        fs::create_hard_link(dir / "plot.rd", dir / "hard-link.rd");
        fs::create_symlink("plot.rd", dir / "symlink.rd");
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        test::Outcome o = run_program(kSender, dir, c.args, "");
        EXPECT_EQ(o.status, c.status) << name << o.err;
        EXPECT_EQ(read_file(dir / "plot.rd"), stream) << name;
        EXPECT_EQ(read_file(dir / "notes.txt"), notes) << name;
        EXPECT_FALSE(fs::exists(dir / "copy.rd")) << name;
        EXPECT_NE(o.err.find("rdglsend: "), std::string::npos) << name;
    }
    fs::remove_all(dir);
}

// An unplugged adapter's name is no file to create: a failure, and /dev is left alone. Run
// as root, the old way would have made the file.
TEST(SenderFiles, AMissingDeviceIsAFailure) {
    fs::path dir = scratch_dir("sender_missing_device");
    write_file(dir / "plot.rd", "IN;PA;SP1;PD100,100;");
    const std::string missing = "/dev/ttyUSB-zmf2rd-test-missing";
    ASSERT_FALSE(fs::exists(missing));
    test::Outcome o = run_program(kSender, dir, {"plot.rd", missing}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("rdglsend: cannot open device '" + missing + "'"), std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(missing));
    fs::remove(missing);
    // A file outside /dev is still a plain copy.
    o = run_program(kSender, dir, {"--quiet", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;PA;SP1;PD100,100;");
    fs::remove_all(dir);
}

TEST(SenderFiles, APipeWithoutAReaderTimesOut) {
    fs::path dir = scratch_dir("sender_fifo");
    write_file(dir / "plot.rd", "IN;");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto began = std::chrono::steady_clock::now();
    test::Outcome o = run_program(kSender, dir, {"--timeout", "0.5", "plot.rd", "fifo"}, "");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("nobody reads the pipe"), std::string::npos) << o.err;
    EXPECT_LT(took, 3.0);
    fs::remove_all(dir);
}

TEST(SenderFiles, AJournalIsCheckedBeforeItIsUsed) {
    fs::path dir = scratch_dir("sender_journal_checks");
    const std::string stream = "IN;PA;SP1;PD100,100;PU0,0;";
    write_file(dir / "plot.rd", stream);

    // An offset inside an instruction ("PD100,1|00;") is refused; one at a boundary resumes.
    write_file(dir / "inside.journal", test::journal_text(stream, stream.find("00;")));
    test::Outcome o =
        run_program(kSender, dir, {"--resume", "inside.journal", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("inside an instruction"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "copy.rd"));
    write_file(dir / "boundary.journal", test::journal_text(stream, stream.find("PU")));
    o = run_program(kSender, dir, {"--quiet", "--resume", "boundary.journal", "plot.rd", "copy.rd"},
                    "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;PA;SP1;PU100,100;PU0,0;");

    // A journal that cannot be written is said before anything is sent or copied.
    fs::remove(dir / "copy.rd");
    o = run_program(kSender, dir,
                    {"--journal", "no-such-folder/plot.journal", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write the journal 'no-such-folder/plot.journal'"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(dir / "copy.rd"));
    fs::remove_all(dir);
}

// A resume puts the plotter back in relative plotting where the stream had set it, after an
// absolute move to where the pen is: every later segment lands where it would have.
TEST(SenderFiles, ARelativeStreamResumesWithEverySegmentInPlace) {
    fs::path dir = scratch_dir("sender_relative_resume");
    const std::string stream = "IN;PA;SP1;PU100,100;PR;PD10,0;PD0,10;PD-10,0;PU20,0;PD5,5;";
    write_file(dir / "plot.rd", stream);
    write_file(dir / "plot.journal", test::journal_text(stream, stream.find("PD-10,0;")));
    test::Outcome o = run_program(
        kSender, dir, {"--quiet", "--resume", "plot.journal", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    // (100,100), then +10,0 and +0,10: the pen is at (110,110).
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;PA;SP1;PU110,110;PR;PD-10,0;PU20,0;PD5,5;");
    fs::remove_all(dir);
}

// An instruction the plotter model does not know may have changed what the plotter does
// (its scale, a lower-case pen up, a device-control sequence that discards the buffer): such a
// stream is plotted again from its start, never resumed.
TEST(SenderFiles, AStreamWithAnInstructionTheModelCannotFollowIsNotResumed) {
    const std::pair<const char*, const char*> cases[] = {
        {"IN;PA;SP1;SC0,100,0,100;PD100,100;PU0,0;", "SC"},
        {"IN;PA;SP1;pu100,100;PD100,100;PU0,0;", "pu"},
        {"IN;PA;SP1;\x1b.KPD100,100;PU0,0;", "ESC . K"},
    };
    fs::path dir = scratch_dir("sender_unfollowed_resume");
    for (const auto& [stream_text, instruction] : cases) {
        std::string stream = stream_text;
        write_file(dir / "plot.rd", stream);
        write_file(dir / "plot.journal", test::journal_text(stream, stream.find("PU0,0;")));
        test::Outcome o = run_program(
            kSender, dir, {"--quiet", "--resume", "plot.journal", "plot.rd", "copy.rd"}, "");
        EXPECT_EQ(o.status, 1) << instruction;
        EXPECT_NE(o.err.find("uses the instruction " + std::string(instruction) +
                             ", whose effect on the plotter a resume cannot restore; plot it "
                             "again from its start"),
                  std::string::npos)
            << o.err;
        EXPECT_FALSE(fs::exists(dir / "copy.rd"));
        // From its start it plots as ever.
        o = run_program(kSender, dir, {"--quiet", "plot.rd", "copy.rd"}, "");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(read_file(dir / "copy.rd"), stream);
        fs::remove(dir / "copy.rd");
    }
    fs::remove_all(dir);
}

// What the model now follows, a resume restores: PA with points, a query, AR and CI.
TEST(SenderFiles, AStreamOfPointsArcsAndQueriesIsResumedWhereItStopped) {
    fs::path dir = scratch_dir("sender_followed_resume");
    const std::string stream = "IN;SP1;PA100,100;PD200,200;\x1b.BAR-100,0,90;CI50;PU0,0;";
    write_file(dir / "plot.rd", stream);
    write_file(dir / "plot.journal", test::journal_text(stream, stream.find("PU0,0;")));
    test::Outcome o = run_program(
        kSender, dir, {"--quiet", "--resume", "plot.journal", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    // From (200,200) a quarter turn about (100,200) ends at (100,300); the circle comes back
    // to its centre there, with the pen down.
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;PA;SP1;PU100,300;PU0,0;");
    fs::remove_all(dir);
}

TEST(SenderFiles, AClosedStandardInputIsRefused) {
    fs::path dir = scratch_dir("sender_closed_stdin");
    test::Outcome o = run_program(kSender, dir, {"-", "copy.rd"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the standard input is closed"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "copy.rd"));
    fs::remove_all(dir);
}

// --help and --version to a full disk fail with status 1.
TEST(SenderFiles, HelpAndVersionReportAFailedWrite) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    for (const std::string& program : {kSender, kPreview}) {
        for (const char* option : {"--help", "--version"}) {
            std::string command = "'" + program + "' " + option + " >/dev/full 2>/dev/null";
            int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << program << " " << option << ": " << status;
        }
    }
}

}  // namespace
}  // namespace zmf::test
