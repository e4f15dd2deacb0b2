// rdglsend against a simulated plotter on a pseudo-terminal: the bytes the plotter takes,
// overflow, the port's settings, stalls, journals and resuming, a silent plotter, Ctrl-C,
// pen changes and the probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "io/byte_sink.hpp"
#include "send/handshake.hpp"
#include "send/options.hpp"
#include "send/port.hpp"
#include "send/run.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::plot_stream;
using test::PlotterSetup;
using test::read_file;
using test::run_program;
using test::same_settings;
using test::scratch_dir;
using test::SimulatedPlotter;
using test::write_file;

struct PacingCase {
    const char* handshake;
    std::size_t buffer;
    std::size_t stream_size;
    double draw_rate;
    std::vector<std::string> options;
};

// Each handshake against a small and a larger buffer: the plotter takes the whole stream and
// nothing else but the sender's own sequences, nothing overflows, and the port is as before.
const PacingCase kPacingCases[] = {
    {"query", 60, 3000, 4000, {}},
    {"query", 1024, 20000, 20000, {}},
    {"xonxoff", 60, 800, 200, {"--baud", "2400"}},
    {"xonxoff", 1024, 8000, 3000, {"--baud", "38400"}},
    {"enqack", 60, 3000, 4000, {"--block", "40"}},
    {"enqack", 1024, 20000, 20000, {"--block", "256"}},
};

void PrintTo(const PacingCase& c, std::ostream* out) {
    *out << c.handshake << " with a buffer of " << c.buffer;
}

class EachHandshake : public testing::TestWithParam<PacingCase> {};

TEST_P(EachHandshake, DeliversTheStreamWithoutOverflow) {
    const PacingCase& c = GetParam();
    std::string name = std::string(c.handshake) + "/" + std::to_string(c.buffer);
    fs::path dir =
        scratch_dir("sender_pacing_" + std::string(c.handshake) + "_" + std::to_string(c.buffer));
    PlotterSetup setup;
    setup.buffer = c.buffer;
    setup.draw_rate = c.draw_rate;
    setup.xonxoff = std::string(c.handshake) == "xonxoff";
    if (setup.xonxoff) {
        // DC3 early enough that two chunks (baud / 100 bytes each) still fit: one on its
        // way, and one more should this simulation be slow to read on a busy machine.
        std::size_t chunk = std::stoul(c.options[1]) / 100;
        setup.xoff_at = c.buffer - 2 * chunk - 1;
        setup.xon_at = setup.xoff_at / 2;
    }
    setup.enqack = std::string(c.handshake) == "enqack";
    if (setup.enqack) {
        setup.block = std::stoul(c.options[1]);
    }
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    termios before = plotter.settings();
    std::string stream = plot_stream(c.stream_size);
    write_file(dir / "plot.rd", stream);
    std::vector<std::string> args{"--handshake", c.handshake, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("plot.rd");
    args.push_back(plotter.port());
    test::Outcome o = run_program(kSender, dir, args, "");
    plotter.settle();
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
    EXPECT_EQ(plotter.overflow(), 0u) << name;
    EXPECT_TRUE(plotter.received() == stream)
        << name << ": took " << plotter.received().size() << " of " << stream.size();
    EXPECT_TRUE(same_settings(plotter.settings(), before)) << name;
    fs::remove_all(dir);
}

std::string pacing_row_name(const testing::TestParamInfo<PacingCase>& row) {
    return std::string(row.param.handshake) + "_" + std::to_string(row.param.buffer);
}
INSTANTIATE_TEST_SUITE_P(Sender, EachHandshake, testing::ValuesIn(kPacingCases), pacing_row_name);

// The same stream written straight to the port overruns the small buffer: the simulation
// does see what the sender prevents.
TEST(Sender, WithoutPacingASmallBufferOverflows) {
    PlotterSetup setup;
    setup.buffer = 60;
    setup.draw_rate = 1000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    std::string stream = plot_stream(3000);
    int fd = open(plotter.port().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(plotter.overflow(), 0u);
}

// A plotter that stops drawing (the paper lever, say): status 1 within the timeout, a
// journal; and a fresh plotter given --resume gets a preamble that draws nothing and then
// exactly the rest of the stream, from no later than the first plotter drew.
TEST(Sender, AStalledPlotStopsWithAJournalAndResumes) {
    fs::path dir = scratch_dir("sender_stall");
    std::string stream = plot_stream(20000);
    write_file(dir / "plot.rd", stream);
    std::size_t first_drawn = 0;
    {
        PlotterSetup setup;
        setup.buffer = 1024;
        setup.stops_after = 7000;
        SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        termios before = plotter.settings();
        auto began = std::chrono::steady_clock::now();
        test::Outcome o = run_program(
            kSender, dir,
            {"--timeout", "1", "--quiet", "--journal", "plot.journal", "plot.rd", plotter.port()},
            "");
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("paper lever"), std::string::npos) << o.err;
        EXPECT_LT(took, 5.0);
        EXPECT_GE(plotter.aborts(), 1) << "ESC . K clears the plotter's buffer";
        EXPECT_TRUE(same_settings(plotter.settings(), before));
        first_drawn = plotter.drawn();
    }
    std::size_t offset = test::checked_journal_offset(dir / "plot.journal", stream, first_drawn);
    ASSERT_GT(offset, 0u);

    PlotterSetup setup;
    SimulatedPlotter fresh(setup);
    ASSERT_TRUE(fresh.ok());
    test::Outcome o = run_program(
        kSender, dir, {"--quiet", "--resume", "plot.journal", "plot.rd", fresh.port()}, "");
    fresh.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    std::optional<std::string> sent_first =
        test::preamble_before_rest(fresh.received(), stream, offset);
    ASSERT_TRUE(sent_first);
    std::string preamble = *sent_first;
    // The preamble sets again just what the stream had set before the offset: its speed,
    // the pen in hand and the last size (the stream sets no line type, direction or slant),
    // then moves to the point reached.
    std::size_t last_pen = stream.rfind("SP", offset);
    std::string pen = stream.substr(last_pen, stream.find(';', last_pen) + 1 - last_pen);
    std::size_t last_size = stream.rfind("SI", offset);
    std::string size = stream.substr(last_size, stream.find(';', last_size) + 1 - last_size);
    EXPECT_TRUE(std::regex_match(preamble,
                                 std::regex("IN;PA;VS10;" + pen + size + "PU-?[0-9.]+,-?[0-9.]+;")))
        << preamble << " (expected " << pen << " and " << size << ")";

    // A journal for another stream is refused.
    write_file(dir / "other.rd", stream + "PU0,0;");
    o = run_program(kSender, dir, {"--resume", "plot.journal", "other.rd", fresh.port()}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("another stream"), std::string::npos) << o.err;
    fs::remove_all(dir);
}

TEST(Sender, AutoPacesByQueryAndRefusesASilentPlotter) {
    fs::path dir = scratch_dir("sender_auto");
    write_file(dir / "plot.rd", plot_stream(5000));
    {
        PlotterSetup silent;
        silent.answers = false;
        SimulatedPlotter plotter(silent);
        ASSERT_TRUE(plotter.ok());
        test::Outcome o =
            run_program(kSender, dir, {"--reply-timeout", "0.5", "plot.rd", plotter.port()}, "");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("does not answer"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--handshake"), std::string::npos) << o.err;
        EXPECT_EQ(plotter.received(), "") << "nothing of the stream is sent";
    }
    PlotterSetup answering;
    answering.buffer = 256;
    SimulatedPlotter plotter(answering);
    ASSERT_TRUE(plotter.ok());
    test::Outcome o = run_program(kSender, dir, {"--quiet", "plot.rd", plotter.port()}, "");
    plotter.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(plotter.received(), plot_stream(5000));
    EXPECT_GT(plotter.free_space_queries(), 5);
    fs::remove_all(dir);
}

// Ctrl-C in the middle of a slow plot: status 130 at once, the buffer cleared, the pen lifted,
// the port as before.
TEST(Sender, CtrlCStopsCleanly) {
    fs::path dir = scratch_dir("sender_interrupt");
    test::forget_default_journals("ctrl-c-clean.rd");
    write_file(dir / "ctrl-c-clean.rd", plot_stream(20000));
    PlotterSetup setup;
    setup.buffer = 512;
    setup.draw_rate = 500;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    termios before = plotter.settings();
    pid_t pid =
        test::spawn_program(kSender, {(dir / "ctrl-c-clean.rd").string(), plotter.port()}, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_LT(took, 2.0);
    plotter.settle();
    EXPECT_GE(plotter.aborts(), 1);
    std::string got = plotter.received();
    EXPECT_EQ(got.substr(got.size() >= 3 ? got.size() - 3 : 0), "PU;");
    EXPECT_TRUE(same_settings(plotter.settings(), before));
    test::forget_default_journals("ctrl-c-clean.rd");
    fs::remove_all(dir);
}

// Ctrl-C without --journal: the last message says how much was drawn and the exact command
// that goes on, which names the journal the plot kept of its own; that command, run as the
// shell runs it, draws exactly the rest, and once the plot has ended well its journal is gone.
TEST(Sender, CtrlCSaysWhatWasDrawnAndTheCommandThatGoesOn) {
    ASSERT_NE(std::getenv("XDG_STATE_HOME"), nullptr) << "the tests keep journals in the build";
    fs::path dir = scratch_dir("sender_interrupt_resume");
    std::string stream = plot_stream(20000);
    write_file(dir / "ctrl c.rd", stream);
    test::forget_default_journals("ctrl c.rd");
    PlotterSetup setup;
    setup.buffer = 512;
    setup.draw_rate = 500;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    std::string err = (dir / "err").string();
    pid_t pid = test::spawn_program("/bin/sh",
                                    {"-c", "exec \"$0\" \"$@\" 2>'" + err + "'", kSender,
                                     (dir / "ctrl c.rd").string(), plotter.port()},
                                    -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    plotter.settle();
    std::string said = read_file(err);
    std::vector<fs::path> journals = test::default_journals_of("ctrl c.rd");
    ASSERT_EQ(journals.size(), 1u) << said;
    std::size_t offset = test::checked_journal_offset(journals[0], stream, plotter.drawn());
    std::string command = "rdglsend '" + (dir / "ctrl c.rd").string() + "' " + plotter.port() +
                          " --resume '" + journals[0].string() + "'";
    std::string last = said.substr(said.rfind("rdglsend: stopped"));
    EXPECT_EQ(last, "rdglsend: stopped by Ctrl-C, " + std::to_string(offset) + " of " +
                        std::to_string(stream.size()) +
                        " bytes drawn; to go on from there: " + command + "\n")
        << said;

    std::string before = plotter.received();
    std::string resumed = command.substr(std::string("rdglsend").size());
    test::Outcome o =
        run_program("/bin/sh", dir, {"-c", "\"$0\"" + resumed + " --quiet", kSender}, "");
    plotter.settle();
    EXPECT_EQ(o.status, 0) << o.err;
    std::optional<std::string> preamble =
        test::preamble_before_rest(plotter.received().substr(before.size()), stream, offset);
    EXPECT_TRUE(preamble);
    EXPECT_TRUE(test::default_journals_of("ctrl c.rd").empty())
        << "the journal is gone once the plot is done";
    fs::remove_all(dir);
}

// A plot that ends well says so last, with the time it took; no progress line names pen 0
// (none in hand); it leaves no journal behind, and with --no-journal makes none.
TEST(Sender, AFinishedPlotSaysItIsDoneAndLeavesNoJournal) {
    fs::path dir = scratch_dir("sender_done");
    std::string stream = "IN;SP1;PU0,0;PD400,0;SP0;";
    write_file(dir / "done.rd", stream);
    test::forget_default_journals("done.rd");
    for (bool journal : {true, false}) {
        PlotterSetup setup;
        SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        std::vector<std::string> args{"--progress", "done.rd", plotter.port()};
        if (!journal) {
            args.insert(args.begin(), "--no-journal");
        }
        test::Outcome o = run_program(kSender, dir, args, "");
        plotter.settle();
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(plotter.received(), stream);
        EXPECT_TRUE(
            std::regex_search(o.err, std::regex("rdglsend: done: all drawn, 0 min 0[0-9] s\n$")))
            << o.err;
        EXPECT_NE(o.err.find("rdglsend: 100%  25/25 bytes  0 min 00 s left\n"), std::string::npos)
            << o.err;
        EXPECT_EQ(o.err.find("pen 0"), std::string::npos) << o.err;
        EXPECT_TRUE(test::default_journals_of("done.rd").empty());
    }
    test::Outcome both = run_program(
        kSender, dir, {"--no-journal", "--journal", "x.journal", "done.rd", "/dev/null"}, "");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--no-journal cannot go with --journal or --resume"), std::string::npos)
        << both.err;
    fs::remove_all(dir);
}

// Where the default journal cannot be kept (the state folder is a file), the plot warns and
// goes on without one.
TEST(Sender, AStateFolderThatCannotBeWrittenOnlyWarns) {
    fs::path dir = scratch_dir("sender_no_state");
    write_file(dir / "plot.rd", "IN;SP1;PD400,0;SP0;");
    write_file(dir / "state", "a file, not a folder");
    test::Outcome o = run_program("/usr/bin/env", dir,
                                  {"XDG_STATE_HOME=" + (dir / "state").string(), kSender, "--quiet",
                                   "plot.rd", (dir / "copy.rd").string()},
                                  "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;SP1;PD400,0;SP0;");
    EXPECT_NE(o.err.find("rdglsend: warning: no journal for this plot (cannot make '" +
                         (dir / "state/rdglsend").string() +
                         "': Not a directory): a stop "
                         "cannot be resumed\n"),
              std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

// A second sender on a port that a plot holds is refused at once, naming the holder, and the
// first plot reaches the plotter whole and unmixed; once it has ended the port is free again.
TEST(Sender, ASecondSenderOnABusyPortIsRefused) {
    fs::path dir = scratch_dir("sender_busy_port");
    std::string first = plot_stream(6000);
    write_file(dir / "first.rd", first);
    write_file(dir / "second.rd", "IN;SP2;PU0,0;PD100,100;PU;");
    PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 3000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    pid_t pid =
        test::spawn_program(kSender, {"--quiet", (dir / "first.rd").string(), plotter.port()}, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::Outcome second =
        run_program(kSender, dir, {"--quiet", (dir / "second.rd").string(), plotter.port()}, "");
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("is in use by process " + std::to_string(pid) + " (rdglsend)"),
              std::string::npos)
        << second.err;
    // The engine gives the holder as a value too, for the station's page.
    zmf::send::SendRequest request;
    request.options.stream = (dir / "second.rd").string();
    request.options.device = plotter.port();
    request.options.progress = zmf::send::ProgressStyle::quiet;
    request.options.no_journal = true;
    std::string said;
    zmf::io::StringSink said_sink(said);
    zmf::io::TextMessages messages(said_sink);
    zmf::send::SendOutcome busy = zmf::send::send_stream(request, messages, {});
    EXPECT_EQ(busy.ending, zmf::send::Ending::device_busy) << said;
    EXPECT_EQ(busy.details.holder, "process " + std::to_string(pid) + " (rdglsend)");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    plotter.settle();
    EXPECT_TRUE(plotter.received() == first) << plotter.received().size() << " of " << first.size();
    test::Outcome later =
        run_program(kSender, dir, {"--quiet", (dir / "second.rd").string(), plotter.port()}, "");
    EXPECT_EQ(later.status, 0) << later.err;
    fs::remove_all(dir);
}

// With --pen-change the plot holds before each change of pen, the first pen's too, until the
// plotter has drawn all it was sent, and asks for the pen on the user's terminal by its number
// and colour (--pen's, else the usual one); the bytes are those of the stream.
TEST(Sender, PenChangesHoldAndAsk) {
    fs::path dir = scratch_dir("sender_pens");
    std::string stream =
        "IN;\r\nPA;\r\nSP1;\r\nPD100,100;\r\nSP1;\r\nPD200,0;\r\nSP2;\r\nPD300,300;\r\n"
        "SP;\r\nSP1;\r\nPD0,0;\r\nSP;\r\n";
    write_file(dir / "plot.rd", stream);
    PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 2000;
    SimulatedPlotter plotter(setup);
    test::PseudoTerminal user;
    ASSERT_TRUE(plotter.ok() && user.ok());
    setenv("RDGLSEND_TERMINAL", user.port().c_str(), 1);
    pid_t pid = test::spawn_program(kSender,
                                    {"--pen-change", "--quiet", "--pen", "2=darkgreen",
                                     (dir / "plot.rd").string(), plotter.port()},
                                    -1);
    unsetenv("RDGLSEND_TERMINAL");
    // Answers the prompts as they come; at each, what the plotter has and holds is noted.
    std::vector<std::size_t> received_at_prompt;
    std::vector<std::size_t> held_at_prompt;
    test::PromptRun run = test::answer_prompts(user, pid, 10.0, [&] {
        received_at_prompt.push_back(plotter.received().size());
        held_at_prompt.push_back(plotter.buffered());
    });
    const std::vector<std::string>& prompts = run.prompts;
    int status = run.status;
    plotter.settle();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(prompts,
              (std::vector<std::string>{"Put pen 1 (black) in the holder, then press Enter",
                                        "Put pen 2 (darkgreen) in the holder, then press Enter",
                                        "Put pen 1 (black) in the holder, then press Enter"}));
    ASSERT_EQ(received_at_prompt.size(), 3u);
    EXPECT_EQ(received_at_prompt[0], stream.find("SP1;")) << "the first pen is asked for too";
    EXPECT_EQ(received_at_prompt[1], stream.find("SP2;"));
    EXPECT_EQ(received_at_prompt[2], stream.find("SP1;", stream.find("SP;")));
    EXPECT_EQ(held_at_prompt, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(plotter.received(), stream);
    fs::remove_all(dir);
}

// A plot resumed with pen holds asks first for the pen in force where it goes on (the holder
// may hold another after a crash), unless the stream selects a new one there at once.
TEST(Sender, AResumeWithPenHoldsAsksForThePenInForceFirst) {
    fs::path dir = scratch_dir("sender_resume_pens");
    const std::string stream = "IN;SP3;PD100,100;PD200,0;SP2;PD0,0;SP;";
    write_file(dir / "plot.rd", stream);
    const struct {
        std::size_t at;
        const char* first_prompt;
    } cases[] = {
        {stream.find("PD200,0;"), "Put pen 3 (green) in the holder, then press Enter"},
        {stream.find("SP2;"), "Put pen 2 (red) in the holder, then press Enter"},
    };
    for (const auto& c : cases) {
        write_file(dir / "plot.journal", test::journal_text(stream, c.at));
        test::PseudoTerminal user;
        ASSERT_TRUE(user.ok());
        setenv("RDGLSEND_TERMINAL", user.port().c_str(), 1);
        pid_t pid = test::spawn_program(
            kSender,
            {"--pen-change", "--quiet", "--resume", (dir / "plot.journal").string(),
             (dir / "plot.rd").string(), (dir / "copy.rd").string()},
            -1);
        unsetenv("RDGLSEND_TERMINAL");
        std::vector<std::string> prompts = test::answer_prompts(user, pid, 10.0).prompts;
        ASSERT_FALSE(prompts.empty()) << c.at;
        EXPECT_EQ(prompts.front(), c.first_prompt) << c.at;
        EXPECT_EQ(prompts.size(), c.at == stream.find("SP2;") ? 1u : 2u) << c.at;
    }
    fs::remove_all(dir);
}

TEST(Sender, TheProbePrintsTheAnswers) {
    fs::path dir = scratch_dir("sender_probe");
    {
        SimulatedPlotter plotter(PlotterSetup{});
        ASSERT_TRUE(plotter.ok());
        test::Outcome o = run_program(kSender, dir, {"--probe", plotter.port()}, "");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("identification (OI;): RD-GL I simulated plotter"), std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("buffer size (ESC . L): 1024"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("recommended: --handshake query"), std::string::npos) << o.out;
    }
    PlotterSetup silent;
    silent.answers = false;
    SimulatedPlotter plotter(silent);
    test::Outcome o =
        run_program(kSender, dir, {"--probe", "--reply-timeout", "0.3", plotter.port()}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("free space (ESC . B): no answer"), std::string::npos) << o.out;
    fs::remove_all(dir);
}

// RTS/CTS cannot be simulated on a pseudo-terminal (its modem-line calls fail), so the port
// layer is checked to set hardware flow control, and to put the old settings back.
TEST(Sender, HardwareFlowControlIsSetOnThePort) {
    test::PseudoTerminal tty;
    ASSERT_TRUE(tty.ok());
    zmf::send::Port port;
    ASSERT_TRUE(
        zmf::send::open_port(tty.port(), port, zmf::send::DevicePolicy::device_or_file, 1).ok());
    EXPECT_EQ(port.kind, zmf::send::DeviceKind::serial);
    zmf::io::LineSettings line;
    line.baud = 19200;
    line.flow = zmf::send::flow_control_of(zmf::send::Handshake::rtscts);
    ASSERT_TRUE(zmf::send::set_up_serial(port, line).ok());
    termios t = tty.settings();
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    zmf::send::close_port(port);
    EXPECT_TRUE(tty.output_processing());
}

TEST(Sender, UsageErrorsGiveStatusTwo) {
    fs::path dir = scratch_dir("sender_usage");
    write_file(dir / "plot.rd", "IN;");
    const std::vector<std::string> cases[] = {
        {},
        {"plot.rd"},
        {"--handshake", "fast", "plot.rd", "out"},
        {"--baud", "9x", "plot.rd", "out"},
        {"--frobnicate", "plot.rd", "out"},
        {"--handshake", "xonxoff", "plot.rd", "out.copy"},
        {"--pen", "9=red", "plot.rd", "out"},
        {"--pen", "2", "plot.rd", "out"},
        {"--pen", "2=", "plot.rd", "out"},
        {"--pen", "2=\x1b[31m", "plot.rd", "out"},
        {"--from-start", "--resume", "x.journal", "plot.rd", "out"},
    };
    for (const auto& args : cases) {
        test::Outcome o = run_program(kSender, dir, args, "");
        std::string name = args.empty() ? "no arguments" : "";
        for (const std::string& word : args) {
            name += word + " ";
        }
        EXPECT_EQ(o.status, 2) << name;
        EXPECT_NE(o.err.find("rdglsend: "), std::string::npos) << o.err;
    }
    // A file is a plain copy.
    test::Outcome o = run_program(kSender, dir, {"--quiet", "plot.rd", "copy.rd"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
