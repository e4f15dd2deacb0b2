// rdglsend's pacing against plotters that are small, slow, late or lying: the stream's own
// escape pairs stay whole, a lie or a late answer cannot overrun the buffer, an overflow is a
// failure, the queries stay few, XON/XOFF holds at a fast line, and every way of stopping
// leaves the plotter with its pen up and the port as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::plot_stream;
using test::PlotterSetup;
using test::run_program;
using test::same_settings;
using test::scratch_dir;
using test::SimulatedPlotter;
using test::two_byte_label_stream;
using test::write_file;

struct Delivery {
    test::Outcome outcome;
    std::string received;
    std::size_t overflow = 0;
    int queries = 0;
};

Delivery deliver(const std::string& name, const std::string& stream, const PlotterSetup& setup,
                 const std::vector<std::string>& options) {
    fs::path dir = scratch_dir("sender_pacing_" + name);
    write_file(dir / "plot.rd", stream);
    SimulatedPlotter plotter(setup);
    EXPECT_TRUE(plotter.ok());
    std::vector<std::string> args{"--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("plot.rd");
    args.push_back(plotter.port());
    Delivery d;
    d.outcome = run_program(kSender, dir, args, "");
    plotter.settle();
    d.received = plotter.received();
    d.overflow = plotter.overflow();
    d.queries = plotter.queries();
    fs::remove_all(dir);
    return d;
}

// Starts the sender with args, sends it signal_number after the milliseconds given, and
// returns its wait status.
int status_after_signal(const std::vector<std::string>& args, int signal_number, int after_ms) {
    pid_t pid = test::spawn_program(kSender, args, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A query or an ENQ put between the ESC and the K of a two-byte label corrupts the label and
// loses the query; the plotter then reads ESC ESC . B as data.
TEST(SenderPacing, TheStreamsEscapePairsAreNeverSplit) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool enqack;
        std::size_t block;
    };
    const Case cases[] = {
        {"query", {"--handshake", "query", "--reply-timeout", "0.5"}, false, 0},
        {"enqack", {"--handshake", "enqack", "--block", "7"}, true, 7},
    };
    std::string stream = two_byte_label_stream(4000);
    for (const Case& c : cases) {
        PlotterSetup setup;
        setup.buffer = 60;
        setup.draw_rate = 6000;
        setup.enqack = c.enqack;
        setup.block = c.enqack ? c.block : setup.block;
        Delivery d = deliver(c.name, stream, setup, c.options);
        EXPECT_EQ(d.outcome.status, 0) << c.name << ": " << d.outcome.err;
        EXPECT_EQ(d.overflow, 0u) << c.name;
        EXPECT_TRUE(d.received == stream)
            << c.name << ": took " << d.received.size() << " of " << stream.size();
    }
}

// Answers that lie or come late: the plotter takes the whole stream and nothing overflows;
// an answer that is no number is named.
// A device-control sequence of the stream longer than the whole buffer cannot wait for
// room that never comes: once the buffer is empty it goes whole.
TEST(SenderPacing, ASequenceLongerThanTheBufferGoesOnceTheBufferIsEmpty) {
    // (The simulation keeps the sequence's parameters as data, 10 bytes of its 13.)
    PlotterSetup setup;
    setup.buffer = 12;
    setup.draw_rate = 4000;
    std::string stream = "IN;PU0,0;\x1b.I81;;17;13:PD5,5;PU;";
    Delivery d =
        deliver("long_sequence", stream, setup, {"--handshake", "query", "--timeout", "2"});
    EXPECT_EQ(d.outcome.status, 0) << d.outcome.err;
    EXPECT_EQ(d.overflow, 0u) << "the sequence goes alone, what follows when there is room";
    EXPECT_NE(d.received.find("PD5,5;PU;"), std::string::npos) << d.received;
}

TEST(SenderPacing, LyingOrLateAnswersCannotOverrunTheBuffer) {
    struct Case {
        const char* name;
        std::function<void(PlotterSetup&)> plotter;
        std::vector<std::string> options;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"free space beyond the buffer", [](PlotterSetup& s) { s.free_lie = 3000; }, {}, 0, ""},
        {"every third answer late",
         [](PlotterSetup& s) {
             s.late_every = 3;
             s.late_by = 0.25;
             s.draw_rate = 400;
         },
         {"--reply-timeout", "0.2"},
         0,
         ""},
        {"--buffer larger than the plotter says",
         [](PlotterSetup&) {},
         {"--buffer", "4096"},
         0,
         ""},
        {"no number",
         [](PlotterSetup& s) { s.free_text = "abc"; },
         {},
         1,
         "rdglsend: the plotter answered 'abc' to ESC . B"},
    };
    std::string stream = plot_stream(1500);
    for (const Case& c : cases) {
        PlotterSetup setup;
        setup.buffer = 256;
        setup.draw_rate = 1500;
        c.plotter(setup);
        std::vector<std::string> options{"--handshake", "query"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Delivery d = deliver("lies", stream, setup, options);
        EXPECT_EQ(d.outcome.status, c.status) << c.name << ": " << d.outcome.err;
        EXPECT_EQ(d.overflow, 0u) << c.name;
        if (c.status == 0) {
            EXPECT_TRUE(d.received == stream)
                << c.name << ": took " << d.received.size() << " of " << stream.size();
        } else {
            EXPECT_NE(d.outcome.err.find(c.message), std::string::npos)
                << c.name << ": " << d.outcome.err;
        }
    }
}

// A plotter that lies about its buffer overflows; the error it reports at the end (ESC . E)
// makes the run a failure, under query pacing and, asked for, under XON/XOFF.
TEST(SenderPacing, AnOverflowReportedAtTheEndIsAFailure) {
    std::string stream = plot_stream(3000);
    PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 3000;
    setup.size_lie = 4096;
    setup.free_lie = 3000;
    Delivery d = deliver("overflow", stream, setup, {"--handshake", "query"});
    EXPECT_GT(d.overflow, 0u);
    EXPECT_EQ(d.outcome.status, 1) << d.outcome.err;
    EXPECT_NE(d.outcome.err.find("error 16 (input buffer overflow)"), std::string::npos)
        << d.outcome.err;

    // The stream written at 38400 baud without pacing (none) to a 60-byte buffer overflows;
    // --check-errors says so.
    PlotterSetup small;
    small.buffer = 60;
    small.draw_rate = 500;
    d = deliver("unpaced", plot_stream(800), small,
                {"--handshake", "none", "--baud", "38400", "--check-errors"});
    EXPECT_GT(d.overflow, 0u);
    EXPECT_EQ(d.outcome.status, 1) << d.outcome.err;
    EXPECT_NE(d.outcome.err.find("error 16"), std::string::npos) << d.outcome.err;
}

// Each answer is used whole, and the sender waits about as long as the plotter needs before
// asking again: its own bytes (three per query) stay below 5 % of the stream, on a plotter
// slower than the line and on a fast one.
TEST(SenderPacing, QueriesStayFew) {
    // 800 bytes a second is slower than a 9600-baud line (960).
    const double rates[] = {800, 3000, 200000};
    std::string stream = plot_stream(3000);
    for (double rate : rates) {
        PlotterSetup setup;
        setup.buffer = 1024;
        setup.draw_rate = rate;
        Delivery d = deliver("few", stream, setup, {"--handshake", "query"});
        EXPECT_EQ(d.outcome.status, 0) << rate << ": " << d.outcome.err;
        EXPECT_TRUE(d.received == stream) << rate;
        EXPECT_LT(d.queries * 3, static_cast<int>(stream.size() / 20))
            << rate << " bytes/s: " << d.queries << " queries";
    }
}

// At 115200 baud a hundredth of a second of the line is more than a 1 KB plotter can hold
// after its DC3; no more than 64 bytes are in flight.
TEST(SenderPacing, XonXoffHoldsAtAFastLine) {
    std::string stream = plot_stream(8000);
    PlotterSetup setup;
    setup.buffer = 1024;
    setup.draw_rate = 4000;
    setup.xonxoff = true;
    setup.xoff_at = 1024 - 2 * 64 - 1;
    setup.xon_at = 256;
    Delivery d =
        deliver("fast_line", stream, setup, {"--handshake", "xonxoff", "--baud", "115200"});
    EXPECT_EQ(d.outcome.status, 0) << d.outcome.err;
    EXPECT_EQ(d.overflow, 0u);
    EXPECT_TRUE(d.received == stream) << "took " << d.received.size() << " of " << stream.size();
}

// Stopped in the middle of a long instruction, the plotter gets that instruction's end (its
// ";", or the ETX of a label) before the PU; that lifts the pen; the port is as before.
TEST(SenderPacing, AStopEndsTheInstructionInProgress) {
    std::string coordinates = "IN;PA;SP1;PD";
    for (int i = 0; coordinates.size() < 20000; ++i) {
        coordinates += std::to_string(i % 1000) + "," + std::to_string(i % 700) + ",";
    }
    coordinates += "0,0;";
    std::string label = "IN;PA;SP1;LB" + std::string(20000, 'A') + "\x03";
    struct Case {
        const char* name;
        std::string stream;
        int signal;
        const char* ending;
    };
    const Case cases[] = {
        {"coordinates, SIGINT", coordinates, SIGINT, ";PU;"},
        {"label, SIGTERM", label, SIGTERM, "\x03PU;"},
    };
    fs::path dir = scratch_dir("sender_stop_ends");
    for (const Case& c : cases) {
        test::forget_default_journals("stop-ends.rd");
        write_file(dir / "stop-ends.rd", c.stream);
        PlotterSetup setup;
        setup.buffer = 512;
        setup.draw_rate = 500;
        SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        termios before = plotter.settings();
        int status = status_after_signal(
            {"--handshake", "query", (dir / "stop-ends.rd").string(), plotter.port()}, c.signal,
            700);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal)
            << c.name << ": " << status;
        plotter.settle();
        EXPECT_GE(plotter.aborts(), 1) << c.name;
        std::string got = plotter.received();
        std::string ending = c.ending;
        ASSERT_GT(got.size(), ending.size()) << c.name;
        EXPECT_EQ(got.substr(got.size() - ending.size()), ending) << c.name;
        EXPECT_TRUE(c.stream.compare(0, got.size() - ending.size(), got, 0,
                                     got.size() - ending.size()) == 0)
            << c.name << ": the plotter got the stream's bytes, then the ending";
        EXPECT_TRUE(same_settings(plotter.settings(), before)) << c.name;
    }
    test::forget_default_journals("stop-ends.rd");
    fs::remove_all(dir);
}

// A signal that ends the process (not a stop) still puts the port's settings back.
TEST(SenderPacing, AFatalSignalPutsThePortBack) {
    fs::path dir = scratch_dir("sender_fatal_signal");
    write_file(dir / "fatal-signal.rd", plot_stream(20000));
    for (int signal_number : {SIGQUIT, SIGUSR1}) {
        test::forget_default_journals("fatal-signal.rd");
        PlotterSetup setup;
        setup.buffer = 512;
        setup.draw_rate = 500;
        SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        termios before = plotter.settings();
        int status = status_after_signal({(dir / "fatal-signal.rd").string(), plotter.port()},
                                         signal_number, 500);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << signal_number << ": " << status;
        EXPECT_TRUE(same_settings(plotter.settings(), before)) << signal_number;
    }
    test::forget_default_journals("fatal-signal.rd");
    fs::remove_all(dir);
}

// The terminal asking for the pens hangs up: the plot stops as on Ctrl-C (buffer cleared,
// pen lifted, journal kept), with status 1, at once and without spinning.
TEST(SenderPacing, AHangUpOfThePenTerminalStopsThePlot) {
    fs::path dir = scratch_dir("sender_pen_hang_up");
    std::string stream = "IN;\r\nPA;\r\nSP1;\r\nPD100,100;\r\nSP2;\r\nPD300,300;\r\nSP;\r\n";
    write_file(dir / "plot.rd", stream);
    PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 2000;
    SimulatedPlotter plotter(setup);
    test::PseudoTerminal user;
    ASSERT_TRUE(plotter.ok() && user.ok());
    setenv("RDGLSEND_TERMINAL", user.port().c_str(), 1);
    pid_t pid = test::spawn_program(
        kSender,
        {"--pen-change", "--quiet", "--journal", (dir / "plot.journal").string(),
         (dir / "plot.rd").string(), plotter.port()},
        -1);
    unsetenv("RDGLSEND_TERMINAL");
    // The first pen is put in; the terminal hangs up at the second.
    std::string prompt;
    fcntl(user.plotter_side(), F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool first_answered = false;
    while (prompt.find("Put pen 2") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        char data[256];
        ssize_t n = read(user.plotter_side(), data, sizeof data);
        if (n > 0) {
            prompt.append(data, static_cast<std::size_t>(n));
        }
        if (!first_answered && prompt.find("Put pen 1") != std::string::npos) {
            first_answered = write(user.plotter_side(), "\n", 1) == 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(prompt.find("Put pen 2"), std::string::npos) << prompt;
    user.hang_up();
    auto hung_up = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid &&
           std::chrono::steady_clock::now() - hung_up < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::chrono::steady_clock::now() - hung_up >= std::chrono::seconds(5)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the sender did not stop after the hang-up";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    plotter.settle();
    EXPECT_GE(plotter.aborts(), 1);
    std::string got = plotter.received();
    EXPECT_EQ(got.substr(got.size() >= 3 ? got.size() - 3 : 0), "PU;");
    EXPECT_EQ(got.find("SP2;"), std::string::npos) << "the new pen is never selected";
    EXPECT_TRUE(fs::exists(dir / "plot.journal"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
