// The real rdgld on 127.0.0.1 when things go wrong: killed at a pen hold or mid-plot and
// started again, a port another program holds, and a port that goes away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Killed while it waits for a pen, the station resumes from exactly where the plotter had
// drawn: the journal at a hold is exact, so no line of the old pen is drawn again with the
// new one, and the new pen is asked for first.
TEST(Station, AKillAtAPenHoldResumesWithNothingDrawnTwice) {
    fs::path dir = scratch_dir("station_kill_at_pen");
    std::string state = (dir / "state").string();
    std::string first_pen;
    for (int i = 0; i < 300; ++i) {
        first_pen += "PD" + std::to_string(i) + "," + std::to_string(i % 7) + ";";
    }
    std::string stream = "IN;SP1;PU0,0;" + first_pen + "SP2;PD5,5;PD6,6;SP0;";
    std::size_t hold_at = stream.find("SP2;");
    PlotterSetup slow;
    slow.buffer = 512;
    slow.draw_rate = 3000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    std::vector<std::string> args{
        "--state",      state,       "--config",
        "/dev/null",    "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query",
        "--pen-change", "desk"};
    int64_t id = 0;
    {
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        id = id_of(station.post("/api/jobs?plotter=desk&name=pens.rd", stream));
        ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
        // The first pen is put in; the kill comes at the second.
        std::string first =
            wait_for_job(station.port(), id, in_state({"pen-change", "done", "failed"}), 20s);
        ASSERT_EQ(state_of(first), "pen-change") << first;
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/continue").status, 200);
        std::string asking = wait_for_job(
            station.port(), id,
            [](const std::string& body) {
                return state_of(body) != "plotting" &&
                       (state_of(body) != "pen-change" || parsed(body)["prompt_pen"] == 2);
            },
            20s);
        ASSERT_EQ(state_of(asking), "pen-change") << asking;
        station.kill_hard();
    }
    plotter.settle();
    ASSERT_EQ(plotter.received(), stream.substr(0, hold_at));
    std::size_t before = plotter.received().size();
    RunningStation again(dir, args);
    ASSERT_TRUE(again.ok());
    std::string job = "/api/jobs/" + std::to_string(id);
    EXPECT_EQ(state_of(again.get(job).body), "interrupted");
    ASSERT_EQ(again.post(job + "/resume").status, 200);
    std::string asking = wait_for_job(again.port(), id, in_state({"pen-change", "done"}), 10s);
    ASSERT_EQ(state_of(asking), "pen-change") << asking;
    EXPECT_EQ(parsed(asking)["pen"].as_int64(), 2);
    ASSERT_EQ(again.post(job + "/continue").status, 200);
    EXPECT_EQ(state_of(wait_for_job(again.port(), id, in_state({"done", "failed"}), 10s)), "done");
    plotter.settle();
    std::optional<std::string> preamble =
        preamble_before_rest(plotter.received().substr(before), stream, hold_at);
    ASSERT_TRUE(preamble.has_value());
    EXPECT_EQ(preamble->find("PD"), std::string::npos) << *preamble;
    remove_scratch_dir(dir);
}

TEST(Station, AfterAHardKillThePlotIsInterruptedWithTheJournalsFiguresAndResumes) {
    fs::path dir = scratch_dir("station_kill");
    std::string stream = plot_stream(30000);
    std::size_t drawn_by_first = 0;
    std::string state = (dir / "state").string();
    int64_t id = 0;
    {
        PlotterSetup slow;
        slow.buffer = 256;
        slow.draw_rate = 4000;
        SimulatedPlotter first(slow);
        ASSERT_TRUE(first.ok());
        RunningStation station(dir, {"--state", state, "--config", "/dev/null", "--plotter",
                                     "desk=rdgl:" + first.port() + "?handshake=query"});
        ASSERT_TRUE(station.ok());
        id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
        ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
        std::this_thread::sleep_for(2s);
        station.kill_hard();
        first.settle();
        drawn_by_first = first.drawn();
    }
    PlotterSetup second_setup;
    second_setup.buffer = 256;
    SimulatedPlotter second(second_setup);
    ASSERT_TRUE(second.ok());
    RunningStation again(dir, {"--state", state, "--config", "/dev/null", "--plotter",
                               "desk=rdgl:" + second.port() + "?handshake=query"});
    ASSERT_TRUE(again.ok());
    std::string interrupted = again.get("/api/jobs/" + std::to_string(id)).body;
    ASSERT_EQ(state_of(interrupted), "interrupted") << interrupted;
    std::size_t offset = checked_journal_offset(
        dir / "state" / "spool" / std::to_string(id) / "journal", stream, drawn_by_first);
    ASSERT_GT(offset, 0u);
    // The figures are the journal's, the time left from its offset, and the message says
    // what happened, how far it got and what Resume does.
    boost::json::object job = parsed(interrupted);
    EXPECT_EQ(job["drawn"].as_int64(), static_cast<int64_t>(offset)) << interrupted;
    double seconds = job["statistics"].as_object()["seconds"].to_number<double>();
    double percent = job["percent"].to_number<double>();
    double left = job["remaining_seconds"].to_number<double>();
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 100);
    // (The sender's time model and the preview's figures differ by a pen change's time or so.)
    EXPECT_NEAR(left, seconds * (1 - percent / 100), seconds * 0.05) << interrupted;
    boost::json::object problem = job["problem"].as_object();
    EXPECT_EQ(problem["code"].as_string(), "station_stopped") << interrupted;
    EXPECT_EQ(problem["drawn"].as_int64(), static_cast<int64_t>(offset));
    EXPECT_NEAR(problem["percent"].to_number<double>(), percent, 1e-9);
    std::string said(job["error"].as_string());
    EXPECT_NE(said.find("stopped while plotting"), std::string::npos) << said;
    EXPECT_NE(said.find("Resume goes on from there"), std::string::npos) << said;
    ASSERT_EQ(again.post("/api/jobs/" + std::to_string(id) + "/resume").status, 200);
    std::string done =
        wait_for_job(again.port(), id, in_state({"done", "failed", "interrupted"}), 30s);
    EXPECT_EQ(state_of(done), "done") << done;
    second.settle();
    EXPECT_TRUE(preamble_before_rest(second.received(), stream, offset).has_value());
    EXPECT_EQ(second.overflow(), 0u);
    remove_scratch_dir(dir);
}

// A station shut down by its service manager in the middle of a plot stops it at an
// instruction and leaves it interrupted, saying so, to be resumed when it runs again.
TEST(Station, AShutdownLeavesThePlotInterruptedToBeResumed) {
    fs::path dir = scratch_dir("station_shutdown");
    std::string stream = plot_stream(30000);
    std::string state = (dir / "state").string();
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 4000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    std::vector<std::string> args{"--state",   state,
                                  "--config",  "/dev/null",
                                  "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"};
    int64_t id = 0;
    {
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
        ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(station.stop(), 0);
    }
    RunningStation again(dir, args);
    ASSERT_TRUE(again.ok());
    std::string interrupted = again.get("/api/jobs/" + std::to_string(id)).body;
    EXPECT_EQ(state_of(interrupted), "interrupted") << interrupted;
    EXPECT_NE(interrupted.find("\"code\":\"station_closed\""), std::string::npos) << interrupted;
    ASSERT_EQ(again.post("/api/jobs/" + std::to_string(id) + "/resume").status, 200);
    EXPECT_EQ(
        state_of(wait_for_job(again.port(), id, in_state({"done", "failed", "interrupted"}), 30s)),
        "done");
    remove_scratch_dir(dir);
}

// While another program (a user's rdglsend, the print queue) plots on the port, the
// plotter shows as busy and Plot is refused with the reason; the job stays ready.
TEST(Station, APortAnotherProgramPlotsOnIsBusy) {
    fs::path dir = scratch_dir("station_busy_port");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 2000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=mine.rd", "IN;SP1;PD1,1;PU;"));
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    std::string other = plot_stream(5000);
    write_file(dir / "other.rd", other);
    pid_t sender = spawn_program(RDGLSEND_BINARY,
                                 {"--quiet", (dir / "other.rd").string(), plotter.port()}, -1);
    // Time for the other sender to start and open the port; asked too early, the station would
    // find the port free and accept the job.
    std::this_thread::sleep_for(500ms);
    std::string plotters = station.get("/api/plotters").body;
    EXPECT_NE(plotters.find("\"state\":\"busy\""), std::string::npos) << plotters;
    HttpReply refused = station.post("/api/jobs/" + std::to_string(id) + "/plot");
    EXPECT_EQ(refused.status, 409) << refused.body;
    // The process number must be that of the sender just started, which shows that the station
    // found who holds the port and did not just fail to open it.
    EXPECT_NE(refused.body.find("is in use by process " + std::to_string(sender)),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(state_of(station.get("/api/jobs/" + std::to_string(id)).body), "ready");
    int status = 0;
    // Waits until the other program has ended. Plot is refused for as long as it holds the port,
    // so without this the next request could get 409 again.
    waitpid(sender, &status, 0);
    ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
    EXPECT_EQ(state_of(wait_for_job(station.port(), id, in_state({"done", "failed"}), 10s)),
              "done");
    plotter.settle();
    // The two plots follow one another whole, which also shows that the refused Plot put no byte
    // of the job into the other program's drawing.
    EXPECT_TRUE(plotter.received() == other + "IN;SP1;PD1,1;PU;");
    remove_scratch_dir(dir);
}

TEST(Station, APortThatGoesAwayInterruptsThePlotAndTheStationGoesOnServing) {
    fs::path dir = scratch_dir("station_port_gone");
    std::string stream = plot_stream(30000);
    auto plotter = std::make_unique<SimulatedPlotter>([] {
        PlotterSetup slow;
        slow.buffer = 256;
        slow.draw_rate = 3000;
        return slow;
    }());
    ASSERT_TRUE(plotter->ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter->port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
    std::this_thread::sleep_for(1s);
    plotter.reset();  // the adapter unplugged
    auto unplugged = std::chrono::steady_clock::now();
    std::string interrupted =
        wait_for_job(station.port(), id, in_state({"interrupted", "failed", "done"}), 20s);
    // Within a third of the stall's 30 s: a loaded machine (the tests run side by side) may
    // take a reply timeout or two to see the port go.
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 10s)
        << "noticed at once, not after the 30 s of a stall";
    EXPECT_EQ(state_of(interrupted), "interrupted") << interrupted;
    // In the station's own words, naming neither a program nor the device.
    std::string said = std::string(parsed(interrupted)["error"].as_string());
    EXPECT_NE(said.find("went away"), std::string::npos) << said;
    EXPECT_EQ(said.find("rdglsend"), std::string::npos) << said;
    EXPECT_EQ(said.find("/dev/"), std::string::npos) << said;
    EXPECT_NE(interrupted.find("\"code\":\"port_gone\""), std::string::npos) << interrupted;
    EXPECT_EQ(station.get("/api/plotters").status, 200);
    EXPECT_NE(station.get("/api/plotters").body.find("\"state\":\"idle\""), std::string::npos);
    // Resumed on a port that is still not there: interrupted again, nothing lost.
    ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/resume").status, 200);
    std::string again =
        wait_for_job(station.port(), id, in_state({"interrupted", "failed", "done"}), 20s);
    EXPECT_EQ(state_of(again), "interrupted") << again;
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
