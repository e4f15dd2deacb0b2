// The sender at its edges: a pen selection cut by the end of what has been read ahead is
// held for as a whole; the line's pace counts every bit of a character; a resumed plot sets
// its line type again, the dotted one (L0) among them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "send/model.hpp"
#include "send/stream.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::send {
namespace {

namespace fs = std::filesystem;
using zmf::test::kSender;

// The sender reads the stream ahead in blocks of this many bytes.
constexpr std::size_t kReadAheadBlock = 1 << 16;

// Pen 1's lines up to `at`, then a change to pen 2 there and a line of it.
std::string stream_with_pen_change_at(std::size_t at) {
    std::string stream = "IN;SP1;";
    for (int i = 0; stream.size() < at; ++i) {
        stream += "PD" + std::to_string(i % 1000) + ",0;";
    }
    stream.resize(at);  // whole instructions end before it: pad the last with no-ops
    while (stream.back() != ';') {
        stream.pop_back();
    }
    while (stream.size() < at) {
        stream += ';';
    }
    return stream + "SP2;PD0,0;PU;";
}

// With pen holds, the plot holds before the change of pen where its "SP2;" lies across the
// edge of a block read ahead (S|P2;, SP|2;, SP2|;): not one byte of it has gone when the
// pen is asked for.
TEST(SenderEdges, APenSelectionAcrossTheReadAheadsEdgeIsHeldForWhole) {
    for (std::size_t before_edge : {1, 2, 3}) {
        fs::path dir = zmf::test::scratch_dir("sender_read_ahead_edge");
        std::size_t at = kReadAheadBlock - before_edge;
        std::string stream = stream_with_pen_change_at(at);
        ASSERT_EQ(stream.find("SP2;"), at);
        zmf::test::write_file(dir / "plot.rd", stream);
        zmf::test::PlotterSetup setup;
        setup.buffer = 1024;
        setup.draw_rate = 400000;
        zmf::test::SimulatedPlotter plotter(setup);
        zmf::test::PseudoTerminal user;
        ASSERT_TRUE(plotter.ok() && user.ok());
        setenv("RDGLSEND_TERMINAL", user.port().c_str(), 1);
        pid_t pid = zmf::test::spawn_program(
            kSender, {"--pen-change", "--quiet", (dir / "plot.rd").string(), plotter.port()}, -1);
        unsetenv("RDGLSEND_TERMINAL");
        std::vector<std::size_t> received_at_prompt;
        zmf::test::PromptRun run = zmf::test::answer_prompts(
            user, pid, 30.0, [&] { received_at_prompt.push_back(plotter.received().size()); });
        plotter.settle();
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        // The first pen is asked for before anything, then the second at its selection.
        EXPECT_EQ(received_at_prompt, (std::vector<std::size_t>{stream.find("SP1;"), at}))
            << before_edge << " bytes of it before the edge";
        EXPECT_EQ(plotter.received(), stream);
        fs::remove_all(dir);
    }
}

// Paced by the line alone, a character takes its start bit, its data bits, its parity bit
// and its stop bits: the plot takes no less than that time (a busy machine only adds).
TEST(SenderEdges, TheLinesPaceCountsEveryBitOfACharacter) {
    const struct {
        std::vector<std::string> line;
        int bits;
    } cases[] = {
        {{"--data", "8", "--parity", "none", "--stop", "2"}, 11},
        {{"--data", "7", "--parity", "even", "--stop", "1"}, 10},
    };
    for (const auto& c : cases) {
        fs::path dir = zmf::test::scratch_dir("sender_line_pace");
        std::string stream = zmf::test::plot_stream(1800);
        zmf::test::write_file(dir / "plot.rd", stream);
        zmf::test::PlotterSetup setup;
        setup.buffer = 1 << 20;
        setup.draw_rate = 1e7;
        zmf::test::SimulatedPlotter plotter(setup);
        ASSERT_TRUE(plotter.ok());
        std::vector<std::string> args{"--handshake", "none", "--baud", "9600", "--quiet"};
        args.insert(args.end(), c.line.begin(), c.line.end());
        args.insert(args.end(), {(dir / "plot.rd").string(), plotter.port()});
        auto began = std::chrono::steady_clock::now();
        zmf::test::Outcome o = zmf::test::run_program(kSender, dir, args, "");
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(o.status, 0) << o.err;
        double line_time = static_cast<double>(stream.size()) * c.bits / 9600;
        EXPECT_GE(took, 0.98 * line_time) << c.bits << " bits a character";
        plotter.settle();
        EXPECT_EQ(plotter.received(), stream);
        fs::remove_all(dir);
    }
}

// A resumed plot sets the line type in force again, whatever it is: a dotted plot (L0) goes
// on dotted, not solid.
TEST(SenderEdges, AResumeSetsItsLineTypeAgainTheDottedOneToo) {
    const struct {
        int line_type;
        const char* expected;  // in the preamble, or nothing
    } cases[] = {{-1, nullptr}, {0, ";L0;"}, {1, ";L1;"}, {6, ";L6;"}};
    for (const auto& c : cases) {
        rdgl::PlotterState state;
        state.line_type = c.line_type;
        std::string preamble = resume_preamble(state);
        if (c.expected == nullptr) {
            EXPECT_EQ(preamble.find(";L"), std::string::npos) << preamble;
        } else {
            EXPECT_NE(preamble.find(c.expected), std::string::npos) << preamble;
        }
    }
    // As a stream leaves it: dotted, then cut in the middle of its lines.
    fs::path dir = zmf::test::scratch_dir("sender_dotted_resume");
    std::string stream = "IN;SP1;L0;PD100,100;PD200,0;PD300,300;PU;";
    zmf::test::write_file(dir / "plot.rd", stream);
    StreamFile file;
    ASSERT_TRUE(open_stream((dir / "plot.rd").string(), file).ok());
    std::string preamble = resume_preamble(state_at(file, stream.find("PD200,0;")));
    close_stream(file);
    EXPECT_NE(preamble.find(";L0;"), std::string::npos) << preamble;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::send
