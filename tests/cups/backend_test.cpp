// The print queue's backend rdgl, run as the spooler runs it: it opens only a plotter's port
// (anything else stops the queue, and nothing is created or written), plots to a serial port,
// and a stalled job stops the queue and goes on from where the plotter stopped when it is
// sent again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::plot_stream;
using test::PlotterSetup;
using test::read_file;
using test::scratch_dir;
using test::SimulatedPlotter;
using test::write_file;

const std::string kBackend = RDGL_BACKEND_BINARY;
constexpr int kStopQueue = 4;

// Runs the backend for a job with the job's file as its argument.
test::Outcome run_backend(const fs::path& dir, const std::string& uri, const std::string& job_id,
                          const std::string& file) {
    setenv("DEVICE_URI", uri.c_str(), 1);
    setenv("RDGL_JOURNAL_DIR", (dir / "journals").c_str(), 1);
    test::Outcome o =
        test::run_program(kBackend, dir, {job_id, "user", "title", "1", "", file}, "");
    unsetenv("DEVICE_URI");
    unsetenv("RDGL_JOURNAL_DIR");
    return o;
}

// Run as root, each of these would have written the plot somewhere it does not belong.
TEST(Backend, OpensNothingButAPlotterPort) {
    fs::path dir = scratch_dir("backend_refusals");
    write_file(dir / "plot.rd", "IN;PA;SP1;PD100,100;SP;");
    const std::string notes = "root's notes\n";
    write_file(dir / "notes.txt", notes);
    fs::create_symlink(dir / "notes.txt", dir / "link-to-notes");
    std::string outside = (dir / "outside").string();
    struct Case {
        std::string uri;
        const char* why;
    };
    std::vector<Case> cases = {
        {"rdgl:" + (dir / "notes.txt").string(), "is no serial or printer port"},
        {"rdgl:" + (dir / "link-to-notes").string(), "is no serial or printer port"},
        {"rdgl:/dev/null", "is no serial or printer port"},
        {"rdgl:/dev/zero?baud=9600", "is no serial or printer port"},
        {"rdgl:/dev/..%2f" + outside.substr(1), "escaped '/'"},
        {"rdgl:/dev/../" + outside.substr(1), "no clean full path"},
        {"rdgl:/dev/ttyS0?baud=fast%0AATTR:", "setting 'baud' cannot be used: --baud takes"},
    };
    // Terminals that are no plotter's line: the controlling terminal and the pseudo-terminal
    // multiplexer (major 5), and a virtual console.
    for (const char* terminal : {"/dev/ptmx", "/dev/tty", "/dev/console", "/dev/tty1"}) {
        if (fs::exists(terminal)) {
            cases.push_back({std::string("rdgl:") + terminal, "is no serial or printer port"});
        }
    }
    if (!fs::exists("/dev/ttyUSB9")) {
        cases.push_back({"rdgl:/dev/ttyUSB9", "cannot open device '/dev/ttyUSB9'"});
    }
    for (const Case& c : cases) {
        test::Outcome o = run_backend(dir, c.uri, "7", "plot.rd");
        EXPECT_EQ(o.status, kStopQueue) << c.uri << ": " << o.err;
        EXPECT_NE(o.err.find("ERROR: "), std::string::npos) << c.uri << ": " << o.err;
        EXPECT_NE(o.err.find(c.why), std::string::npos) << c.uri << ": " << o.err;
    }
    EXPECT_EQ(read_file(dir / "notes.txt"), notes);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists("/dev/ttyUSB9") && !fs::is_character_file("/dev/ttyUSB9"));
    fs::remove_all(dir);
}

// A plotter on a serial port (a pseudo-terminal here) takes the whole stream; the job's
// journal is gone once it is done.
// A port that another program plots on (the station, a user's rdglsend) is waited for, as
// the queue's other backends wait for a busy printer: the job goes on when it is free, and
// the two plots never mix.
TEST(Backend, WaitsForAPortAnotherProgramHolds) {
    fs::path dir = scratch_dir("backend_busy_port");
    std::string first = plot_stream(6000);
    std::string job = "IN;SP2;PU0,0;PD100,100;PU;";
    write_file(dir / "first.rd", first);
    write_file(dir / "job.rd", job);
    PlotterSetup setup;
    setup.buffer = 512;
    setup.draw_rate = 3000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    pid_t sender = test::spawn_program(
        RDGLSEND_BINARY, {"--quiet", (dir / "first.rd").string(), plotter.port()}, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::Outcome o =
        run_backend(dir, "rdgl:" + plotter.port() + "?handshake=query", "9", "job.rd");
    int status = 0;
    waitpid(sender, &status, 0);
    plotter.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("INFO: rdglsend: the port '" + plotter.port() + "' is in use by process " +
                         std::to_string(sender)),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("INFO: waiting for the port to be free"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("ERROR"), std::string::npos) << o.err;
    EXPECT_TRUE(plotter.received() == first + job) << "one plot after the other, whole";
    fs::remove_all(dir);
}

TEST(Backend, PlotsToASerialPort) {
    fs::path dir = scratch_dir("backend_plots");
    std::string stream = plot_stream(4000);
    write_file(dir / "plot.rd", stream);
    PlotterSetup setup;
    setup.buffer = 256;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    test::Outcome o =
        run_backend(dir, "rdgl:" + plotter.port() + "?handshake=query", "8", "plot.rd");
    plotter.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(plotter.received() == stream);
    EXPECT_EQ(plotter.overflow(), 0u);
    EXPECT_NE(o.err.find("ATTR: job-media-progress=100"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "journals/job-8.journal"));
    fs::remove_all(dir);
}

// A journal folder that is no folder of the backend's own (a file here) is said, and the job
// is plotted without a journal.
TEST(Backend, PlotsWithoutAJournalWhereItsFolderIsNone) {
    fs::path dir = scratch_dir("backend_no_journal_folder");
    std::string stream = plot_stream(2000);
    write_file(dir / "plot.rd", stream);
    write_file(dir / "journals", "");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    test::Outcome o =
        run_backend(dir, "rdgl:" + plotter.port() + "?handshake=query", "8", "plot.rd");
    plotter.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(plotter.received() == stream);
    EXPECT_NE(o.err.find("WARNING: the journal folder " + (dir / "journals").string() +
                         " is no folder of the backend's own user that only it may write to; a "
                         "stalled job cannot go on where it stopped\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(read_file(dir / "journals"), "");
    fs::remove_all(dir);
}

// A plotter that stops taking the plot stops the queue (status 4) and says what to do; sent
// again, the same job goes on from where the plotter stopped, not from its first byte.
TEST(Backend, AStalledJobGoesOnWhereItStopped) {
    fs::path dir = scratch_dir("backend_stall");
    std::string stream = plot_stream(12000);
    write_file(dir / "plot.rd", stream);
    std::size_t first_drawn = 0;
    {
        PlotterSetup setup;
        setup.buffer = 512;
        setup.stops_after = 5000;
        SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        test::Outcome o = run_backend(dir, "rdgl:" + plotter.port() + "?handshake=query&timeout=1",
                                      "9", "plot.rd");
        EXPECT_EQ(o.status, kStopQueue) << o.err;
        EXPECT_NE(o.err.find("cupsenable"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("--resume"), std::string::npos) << "the queue resumes by itself";
        first_drawn = plotter.drawn();
    }
    std::string journal = read_file(dir / "journals/job-9.journal");
    std::size_t offset =
        test::checked_journal_offset(dir / "journals/job-9.journal", stream, first_drawn);
    ASSERT_GT(offset, 0u);

    SimulatedPlotter fresh(PlotterSetup{});
    ASSERT_TRUE(fresh.ok());
    test::Outcome o = run_backend(dir, "rdgl:" + fresh.port() + "?handshake=query", "9", "plot.rd");
    fresh.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    std::optional<std::string> preamble =
        test::preamble_before_rest(fresh.received(), stream, offset);
    ASSERT_TRUE(preamble);
    EXPECT_EQ(preamble->substr(0, 6), "IN;PA;");
    EXPECT_FALSE(fs::exists(dir / "journals/job-9.journal"));

    // Another job of the same number (after the spooler's numbers start again) is plotted
    // whole: the journal is for another stream.
    write_file(dir / "journals/job-9.journal", journal);
    write_file(dir / "other.rd", "IN;PA;SP1;PD5,5;SP;");
    SimulatedPlotter third(PlotterSetup{});
    o = run_backend(dir, "rdgl:" + third.port() + "?handshake=query", "9", "other.rd");
    third.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(third.received(), "IN;PA;SP1;PD5,5;SP;");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
