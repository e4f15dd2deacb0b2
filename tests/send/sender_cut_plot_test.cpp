// rdglsend never plots a stream again over itself without being told: where a journal says
// the stream was cut, a person at a terminal (a real pseudo-terminal here) is asked whether to
// resume, start again or quit, and without one the run is refused, naming both ways on; the
// journal is never written over by a plot from the start without that choice. A resume's
// progress and its last words count the whole stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "send/default_journal.hpp"
#include "send/model.hpp"
#include "send/stream.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/sender_support.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::write_file;

// 13 bytes, then pairs of 15 bytes that take alike long to draw, then 4: 20,747 bytes, and
// after 163 pairs an instruction boundary at 2,458.
std::string pairs_stream() {
    std::string s = "IN;SP1;PU0,0;";
    for (int i = 0; i < 1382; ++i) {
        s += "PD1000,0;PD0,0;";
    }
    return s + "SP0;";
}
constexpr std::size_t kCut = 13 + 15 * 163;

// The default journal of the stream file, as the sender names it.
fs::path default_journal(const fs::path& stream_file) {
    zmf::send::StreamFile stream;
    EXPECT_TRUE(zmf::send::open_stream(stream_file.string(), stream).ok());
    uint64_t hash = stream.hash;
    zmf::send::close_stream(stream);
    return zmf::send::default_journal_path(stream_file.string(), hash);
}

// The share of the plotting time drawn up to offset, in whole percent, as the progress shows it.
int percent_at(const fs::path& stream_file, std::size_t offset) {
    zmf::send::StreamFile stream;
    EXPECT_TRUE(zmf::send::open_stream(stream_file.string(), stream).ok());
    rdgl::TimeTable times = stream.index.times();
    zmf::send::close_stream(stream);
    return static_cast<int>(std::floor(100 * times.at(offset) / times.total()));
}

// A journal that says the stream was cut at offset, last written at 18:02:30 on 1 January 2027
// (UTC).
void write_cut_journal(const fs::path& journal, const std::string& stream, std::size_t offset) {
    fs::create_directories(journal.parent_path());
    write_file(journal, test::journal_text(stream, offset));
    timespec times[2] = {{1798826550, 0}, {1798826550, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, journal.c_str(), times, 0), 0);
}

bool has_setsid() {
    return access("/usr/bin/setsid", X_OK) == 0;
}

// Without a terminal (a session of its own, as under cron or a service), a cut plot is
// refused with status 1, naming the command that goes on and --from-start; nothing is sent
// and the journal stays as it was. --from-start plots it whole; a journal that says nothing
// was drawn, or all of it, asks nothing.
TEST(SenderCutPlot, WithoutATerminalACutPlotIsRefused) {
    if (!has_setsid()) {
        GTEST_SKIP() << "needs setsid (util-linux)";
    }
    fs::path dir = scratch_dir("sender_cut_refused");
    const std::string stream = pairs_stream();
    write_file(dir / "cut.rd", stream);
    write_file(dir / "other.rd", "IN;SP2;PD5,5;PU;SP0;");
    const std::string other = read_file(dir / "other.rd");
    fs::path own = default_journal(dir / "cut.rd");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        fs::path cut_journal;  // where the cut is said, of the stream (or of other.rd)
        bool of_other = false;
        std::size_t drawn = kCut;
        int status = 1;
        const char* said = "";
    };
    const Case cases[] = {
        {"its own journal",
         {},
         own,
         false,
         kCut,
         1,
         "; to go on from there: rdglsend --quiet cut.rd copy.rd --resume "},
        {"no journal kept, the sheet still cut",
         {"--no-journal"},
         own,
         false,
         kCut,
         1,
         "give --from-start"},
        {"the journal named",
         {"--journal", "named.journal"},
         dir / "named.journal",
         false,
         kCut,
         1,
         "as its journal 'named.journal' says"},
        {"the journal named, of another stream",
         {"--journal", "named.journal"},
         dir / "named.journal",
         true,
         3,
         1,
         "the journal 'named.journal' says another stream was cut (3 of 20 bytes drawn); name "
         "another --journal, or give --from-start to write over it"},
        {"from the start", {"--from-start"}, own, false, kCut, 0, ""},
        {"from the start over another's",
         {"--from-start", "--journal", "named.journal"},
         dir / "named.journal",
         true,
         3,
         0,
         ""},
        {"nothing drawn yet", {}, own, false, 0, 0, ""},
        {"all drawn", {}, own, false, stream.size(), 0, ""},
    };
    // A file --journal names that is no journal is not written over either.
    write_file(dir / "notes.txt", "the user's notes\n");
    test::Outcome notes = run_program(
        "/usr/bin/setsid", dir, {"-w", kSender, "--journal", "notes.txt", "cut.rd", "copy.rd"}, "");
    EXPECT_EQ(notes.status, 1) << notes.err;
    EXPECT_NE(notes.err.find("'notes.txt' is no journal of rdglsend"), std::string::npos)
        << notes.err;
    EXPECT_EQ(read_file(dir / "notes.txt"), "the user's notes\n");
    EXPECT_FALSE(fs::exists(dir / "copy.rd"));
    for (const Case& c : cases) {
        test::forget_default_journals("cut.rd");
        fs::remove(dir / "named.journal");
        fs::remove(dir / "copy.rd");
        write_cut_journal(c.cut_journal, c.of_other ? other : stream, c.drawn);
        std::string journal_before = read_file(c.cut_journal);
        std::vector<std::string> args{"-w", kSender, "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"cut.rd", "copy.rd"});
        test::Outcome o = run_program("/usr/bin/setsid", dir, args, "");
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << c.name << ": " << o.err;
        if (c.status == 1) {
            EXPECT_FALSE(fs::exists(dir / "copy.rd")) << c.name << ": nothing is sent";
            EXPECT_EQ(read_file(c.cut_journal), journal_before) << c.name;
        } else {
            EXPECT_EQ(read_file(dir / "copy.rd"), stream) << c.name;
        }
    }
    // The refusal in whole: where, when, and both ways on.
    test::forget_default_journals("cut.rd");
    write_cut_journal(own, stream, kCut);
    test::Outcome o = run_program(
        "/usr/bin/env", dir, {"TZ=UTC", "/usr/bin/setsid", "-w", kSender, "cut.rd", "copy.rd"}, "");
    EXPECT_EQ(o.err,
              "rdglsend: 'cut.rd' was cut at " + std::to_string(percent_at(dir / "cut.rd", kCut)) +
                  " % (2,458 of 20,747 bytes) on 2027-01-01 18:02, as its journal '" +
                  own.string() + "' says; to go on from there: rdglsend cut.rd copy.rd --resume " +
                  own.string() +
                  "; to plot it again from its start, on a fresh sheet, give --from-start\n");
    test::forget_default_journals("cut.rd");
    fs::remove_all(dir);
}

// What the sender wrote on the terminal up to its question's end, "[r/s/q] " (or up to the
// time given).
std::string read_question(test::PseudoTerminal& user, double seconds) {
    std::string said;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (said.find("[r/s/q] ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        char data[512];
        ssize_t n = read(user.plotter_side(), data, sizeof data);
        if (n > 0) {
            said.append(data, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return said;
}

int wait_status(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// On a terminal the person is asked, where and when the plot was cut; each answer does what
// it says: quit sends nothing and keeps the journal, resume draws only the rest (after the
// preamble), start again draws it whole. Another answer asks again.
TEST(SenderCutPlot, OnATerminalThePersonIsAsked) {
    fs::path dir = scratch_dir("sender_cut_asked");
    const std::string stream = pairs_stream();
    write_file(dir / "asked.rd", stream);
    fs::path journal = default_journal(dir / "asked.rd");
    const std::string question =
        "rdglsend: '" + (dir / "asked.rd").string() + "' was cut at " +
        std::to_string(percent_at(dir / "asked.rd", kCut)) +
        " % (2,458 of 20,747 bytes) on 2027-01-01 18:02: resume, start again, or quit? [r/s/q] ";
    struct Case {
        const char* answers;
        int questions;
        int status;
        const char* sent;  // "none", "rest" or "whole"
    };
    const Case cases[] = {
        {"q\n", 1, 1, "none"},
        {"r\n", 1, 0, "rest"},
        {"start again\n", 1, 0, "whole"},
        {"maybe\nR\n", 2, 0, "rest"},
    };
    for (const Case& c : cases) {
        test::forget_default_journals("asked.rd");
        fs::remove(dir / "copy.rd");
        write_cut_journal(journal, stream, kCut);
        test::PseudoTerminal user;
        ASSERT_TRUE(user.ok());
        fcntl(user.plotter_side(), F_SETFL, O_NONBLOCK);
        setenv("RDGLSEND_TERMINAL", user.port().c_str(), 1);
        setenv("TZ", "UTC", 1);
        pid_t pid = test::spawn_program(
            kSender, {"--quiet", (dir / "asked.rd").string(), (dir / "copy.rd").string()}, -1);
        unsetenv("RDGLSEND_TERMINAL");
        unsetenv("TZ");
        std::string answers = c.answers;
        std::string said;
        for (int i = 0; i < c.questions; ++i) {
            said += read_question(user, 10);
            std::size_t line = answers.find('\n') + 1;
            ASSERT_EQ(write(user.plotter_side(), answers.data(), line), static_cast<ssize_t>(line));
            answers.erase(0, line);
        }
        int status = wait_status(pid, 10);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
            << c.answers << ": " << status;
        // The question, each time it is asked; the terminal echoes the answers.
        std::size_t asked = 0;
        for (std::size_t at = said.find(question); at != std::string::npos;
             at = said.find(question, at + 1)) {
            ++asked;
        }
        EXPECT_EQ(asked, static_cast<std::size_t>(c.questions)) << said;
        std::string sent = fs::exists(dir / "copy.rd") ? read_file(dir / "copy.rd") : "";
        if (std::string(c.sent) == "none") {
            EXPECT_FALSE(fs::exists(dir / "copy.rd"));
            EXPECT_EQ(read_file(journal), test::journal_text(stream, kCut)) << "kept as it was";
        } else if (std::string(c.sent) == "rest") {
            // Put back at (0,0), the pen up, with pen 1 in hand; then the rest.
            EXPECT_EQ(sent, "IN;PA;SP1;PU0,0;" + stream.substr(kCut)) << c.answers;
            EXPECT_FALSE(fs::exists(journal)) << "the plot has ended well";
        } else {
            EXPECT_EQ(sent, stream) << c.answers;
        }
    }
    test::forget_default_journals("asked.rd");
    fs::remove_all(dir);
}

// A resume's progress counts the whole stream: its first line is already where the cut was,
// in bytes of the whole stream, and its last words say that all is drawn and how much of it
// this run drew.
TEST(SenderCutPlot, AResumesProgressCountsTheWholeStream) {
    fs::path dir = scratch_dir("sender_resume_progress");
    const std::string stream = pairs_stream();
    write_file(dir / "plot.rd", stream);
    write_file(dir / "plot.journal", test::journal_text(stream, kCut));
    test::Outcome o = run_program(
        kSender, dir, {"--progress", "--resume", "plot.journal", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    int cut = percent_at(dir / "plot.rd", kCut);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(o.err, first,
                                  std::regex("rdglsend: +([0-9]+)%  ([0-9]+)/([0-9]+) bytes")))
        << o.err;
    EXPECT_GE(std::stoi(first[1]), cut) << o.err;
    EXPECT_GE(std::stoul(first[2]), kCut) << o.err;
    EXPECT_EQ(first[3], "20747") << o.err;
    EXPECT_NE(o.err.find("rdglsend: 100%  20747/20747 bytes"), std::string::npos) << o.err;
    EXPECT_TRUE(
        std::regex_search(o.err, std::regex("rdglsend: done: all drawn; the rest from " +
                                            std::to_string(cut) + " % in 0 min 0[0-9] s\n$")))
        << o.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
