// The real rdgld on 127.0.0.1 plotting on a simulated plotter on a pseudo-terminal: a plot
// stopped, paused and resumed, and held for pen changes, through the HTTP API.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "send/journal.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Stops a plot half-way and checks both sides: the HTTP state of the job, and the bytes the
// simulated plotter took, which must be fewer than the stream's and end with a pen lift. The job
// is then taken through restart and deletion to show that a stopped job is left usable.
TEST(Station, AStopEndsThePlotAtAnInstructionWithThePenLifted) {
    fs::path dir = scratch_dir("station_stop");
    PlotterSetup slow;
    // A small buffer drawn slowly keeps the plot going well past the one second slept below, so
    // that the stop finds it in the middle.
    slow.buffer = 256;
    slow.draw_rate = 3000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    std::string stream = plot_stream(30000);
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
    std::this_thread::sleep_for(1s);
    // The job is plotting by now, so a second Plot must be refused with 409 and must leave the
    // running one alone; the stop that follows acts on that same plot.
    HttpReply second = station.post("/api/jobs/" + std::to_string(id) + "/plot");
    EXPECT_EQ(second.status, 409) << second.body;
    // 202, not 200: the stop is accepted here and takes effect later, which is why the state is
    // then waited for and not read from this reply.
    EXPECT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/stop").status, 202);
    // "done" is waited for too, so that a plot that ran to its end fails the next check at once
    // and not after the whole 10 s.
    std::string stopped = wait_for_job(station.port(), id, in_state({"stopped", "done"}), 10s);
    EXPECT_EQ(state_of(stopped), "stopped") << stopped;
    plotter.settle();
    std::string received = plotter.received();
    // A plot that ran to its end would have taken at least the whole stream, so fewer bytes prove
    // that the stop cut it short.
    EXPECT_LT(received.size(), stream.size());
    EXPECT_EQ(plotter.aborts(), 1);
    EXPECT_EQ(received.substr(received.size() - 3), "PU;") << "the pen is lifted at the end";
    EXPECT_EQ(plotter.overflow(), 0u);
    // Stopped, it can be made ready again and deleted.
    EXPECT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/restart").status, 200);
    EXPECT_EQ(http_request(station.port(), "DELETE", "/api/jobs/" + std::to_string(id)).status,
              200);
    EXPECT_EQ(station.get("/api/jobs/" + std::to_string(id)).status, 404);
    remove_scratch_dir(dir);
}

// What the plotter took, less one pause's "PU;" (and the "PD;" that put the pen back down, if
// it was down), where the two part from the stream; nothing where they part otherwise.
// The pause may come just before the stream's own "PU" or "PD", so the two may seem to part a
// byte or two after it: each place up to there is tried.
std::optional<std::string> without_one_pause(const std::string& received,
                                             const std::string& stream) {
    // Length of the prefix the two share. For the stream "PD1,1;PU2,2;" paused before its
    // "PU2,2;", the plotter took "PD1,1;PU;PU2,2;": they agree for 8 bytes, through the "PU" that
    // both have there, though the pause was put in at 6.
    std::size_t common = 0;
    while (common < received.size() && common < stream.size() &&
           received[common] == stream[common]) {
        ++common;
    }
    // Steps back from the parting point by 0, 1 and 2 bytes. In the example above only 2 back, at
    // 6, finds "PU;". With the pen down, "PD1,1;PU;PD;PD2,2;" against "PD1,1;PD2,2;" parts at 7,
    // after the shared "P", and 1 back finds it. The bound on common keeps the position from going
    // below zero.
    for (std::size_t back = 0; back <= 2 && back <= common; ++back) {
        std::size_t at = common - back;
        if (received.compare(at, 3, "PU;") != 0) {
            continue;
        }
        std::string rest = received.substr(at + 3);
        // A "PD;" after the lift is dropped only where the stream has no bare "PD;" of its own at
        // this place; otherwise it is the stream's instruction and has to stay.
        if (rest.compare(0, 3, "PD;") == 0 && stream.compare(at, 3, "PD;") != 0) {
            rest = rest.substr(3);
        }
        // All that is left must match the stream to its very end, so a byte lost, repeated or
        // added later, a second pause's lift included, makes this place fail. A string returned is
        // therefore equal to the stream.
        if (stream.compare(at, std::string::npos, rest) == 0) {
            return received.substr(0, at) + rest;
        }
    }
    // Also the result when there was no pause at all: two equal strings part at their end, and at
    // most two bytes are left at each place tried, too few for "PU;".
    return std::nullopt;
}

// Pauses a plot in the middle, checks that the plotter gets nothing more while it is held, then
// resumes it. The bytes of the whole plot, less what the pause itself put in, must be the stream.
TEST(Station, APauseHoldsAtAnInstructionWithThePenLiftedAndResumeLosesNothing) {
    fs::path dir = scratch_dir("station_pause");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 4000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    std::string stream = plot_stream(20000);
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    // Pause needs a plot under way: a job that is only ready answers 409 and stays ready, so the
    // Plot that follows still works.
    EXPECT_EQ(station.post(job + "/pause").status, 409) << "nothing plots yet";
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(station.post(job + "/pause").status, 202);
    std::string paused = wait_for_job(station.port(), id, in_state({"paused", "done"}), 10s);
    ASSERT_EQ(state_of(paused), "paused") << paused;
    plotter.settle();
    // Kept as the reference for the comparison half a second later: one byte more would mean that
    // the station went on sending during the pause.
    std::string held = plotter.received();
    EXPECT_EQ(held.substr(held.size() - 3), "PU;") << "the pen is lifted while paused";
    std::this_thread::sleep_for(500ms);
    plotter.settle();
    EXPECT_EQ(plotter.received(), held) << "nothing is sent while paused";
    // Continue answers a pen prompt and Resume ends a pause. The two are not interchangeable, so a
    // paused job refuses Continue and stays paused for the Resume below.
    EXPECT_EQ(station.post(job + "/continue").status, 409) << "no pen is asked for";
    ASSERT_EQ(station.post(job + "/resume").status, 200);
    std::string done = wait_for_job(station.port(), id, in_state({"done", "failed"}), 30s);
    EXPECT_EQ(state_of(done), "done") << done;
    plotter.settle();
    std::optional<std::string> plotted = without_one_pause(plotter.received(), stream);
    // This is the check that counts: without_one_pause gives a value only if exactly one pause's
    // bytes, and nothing else, set the two apart.
    ASSERT_TRUE(plotted.has_value());
    EXPECT_TRUE(*plotted == stream) << "no byte lost or repeated";
    EXPECT_EQ(plotter.overflow(), 0u);
    remove_scratch_dir(dir);
}

// On a slow plotter a pause stops the sending within a second, wherever the read-ahead is;
// once the plotter has drawn what it holds the job is paused and its journal says exactly
// how far. A pause asked while a pen is awaited holds once the pen is in.
TEST(Station, APauseTakesHoldWithinASecondAndAcrossAPenChange) {
    fs::path dir = scratch_dir("station_prompt_pause");
    PlotterSetup slow;
    // A larger buffer, drawn more slowly than in the tests above, leaves the plotter with much
    // still to draw when the pause is asked; that is what makes the "pausing" state last long
    // enough to be seen.
    slow.buffer = 1024;
    slow.draw_rate = 800;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(
        dir, {"--state", (dir / "state").string(), "--config", "/dev/null", "--plotter",
              "desk=rdgl:" + plotter.port() + "?handshake=query", "--pen-change", "desk"});
    ASSERT_TRUE(station.ok());
    std::string body;
    // These instructions come to 9,690 bytes and the whole stream to 9,706, over nine times the
    // plotter's buffer, so the pause a second into the drawing falls well before the end.
    for (int i = 0; i < 1200; ++i) {
        body += "PD" + std::to_string(i) + ",5;";
    }
    std::string stream = "IN;SP1;PU0,0;" + body + "PU;";
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=slow.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    // The first pen is asked for before anything is drawn.
    std::string first_pen = wait_for_job(station.port(), id, in_state({"pen-change", "done"}), 10s);
    ASSERT_EQ(state_of(first_pen), "pen-change") << first_pen;
    EXPECT_EQ(parsed(first_pen)["prompt_pen"].as_int64(), 1) << first_pen;
    ASSERT_EQ(station.post(job + "/continue").status, 200);
    std::this_thread::sleep_for(1s);
    HttpReply pausing = station.post(job + "/pause");
    ASSERT_EQ(pausing.status, 202);
    EXPECT_EQ(state_of(pausing.body), "pausing") << "until the plotter has drawn what it holds";
    EXPECT_EQ(station.post(job + "/pause").status, 409) << "asked once";
    std::this_thread::sleep_for(1s);
    // Read while the job may still be waiting for the plotter to draw its buffer. From here on the
    // station may send the three bytes of the pen's lift and nothing else, which the size check
    // after the hold confirms.
    std::size_t a_second_later = plotter.received().size();
    std::string paused = wait_for_job(station.port(), id, in_state({"paused", "done"}), 5s);
    ASSERT_EQ(state_of(paused), "paused") << paused;
    plotter.settle();
    std::string held = plotter.received();
    EXPECT_LE(held.size(), a_second_later + 3) << "only the pen's lift after the first second";
    // Fatal if it fails, because the journal check below takes these three bytes off the length.
    ASSERT_EQ(held.substr(held.size() - 3), "PU;");
    ASSERT_LT(held.size(), stream.size()) << "the pause came before the end";
    // Read straight from the job's spool directory with the station still running and the job on
    // hold, so it shows what a hold leaves on disk, not what a shutdown would write.
    std::optional<zmf::send::JournalEntry> entry = zmf::send::read_journal(
        (dir / "state" / "spool" / std::to_string(id) / "journal").string());
    ASSERT_TRUE(entry.has_value());
    // The lift is the station's own and no part of the stream, so it is not counted. A hold after
    // "IN;SP1;PU0,0;PD0,5;" would give 22 bytes received and 19 drawn. The sum works because this
    // is the first plot on this plotter, so its bytes count from zero.
    EXPECT_EQ(entry->drawn, held.size() - 3) << "the journal at a hold is exact";
    ASSERT_EQ(station.post(job + "/resume").status, 200);
    std::string done = wait_for_job(station.port(), id, in_state({"done", "failed"}), 30s);
    EXPECT_EQ(state_of(done), "done") << done;

    // A pause asked at a pen change.
    std::string pens = "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;PD300,0;SP0;";
    int64_t second = id_of(station.post("/api/jobs?plotter=desk&name=pens.rd", pens));
    std::string second_job = "/api/jobs/" + std::to_string(second);
    ASSERT_EQ(state_of(wait_for_job(station.port(), second, in_state({"ready"}), 10s)), "ready");
    // The plotter keeps the bytes of both plots in one string; this marks where the second one
    // starts.
    std::size_t before = plotter.received().size();
    ASSERT_EQ(station.post(second_job + "/plot").status, 200);
    // Each plot asks for its first pen: the holder may hold any.
    std::string asking =
        wait_for_job(station.port(), second, in_state({"pen-change", "done"}), 10s);
    ASSERT_EQ(state_of(asking), "pen-change") << asking;
    EXPECT_EQ(parsed(asking)["prompt_pen"].as_int64(), 1) << asking;
    ASSERT_EQ(station.post(second_job + "/continue").status, 200);
    // Time for the job to leave the first prompt. Without it the wait below could be met at once
    // by the "pen-change" state still standing for pen 1, and the check for pen 2 would fail.
    std::this_thread::sleep_for(300ms);
    asking = wait_for_job(station.port(), second, in_state({"pen-change", "done"}), 10s);
    ASSERT_EQ(state_of(asking), "pen-change") << asking;
    EXPECT_EQ(parsed(asking)["prompt_pen"].as_int64(), 2) << asking;
    // The pause is accepted during the prompt but does not answer it: Continue must still be taken
    // after it, and only then does the job come to rest as paused, not go on to "done".
    ASSERT_EQ(station.post(second_job + "/pause").status, 202);
    ASSERT_EQ(station.post(second_job + "/continue").status, 200);
    std::string kept = wait_for_job(station.port(), second, in_state({"paused", "done"}), 10s);
    EXPECT_EQ(state_of(kept), "paused") << "the pause is kept across the pen change";
    ASSERT_EQ(station.post(second_job + "/resume").status, 200);
    EXPECT_EQ(state_of(wait_for_job(station.port(), second, in_state({"done", "failed"}), 10s)),
              "done");
    plotter.settle();
    std::optional<std::string> plotted = without_one_pause(plotter.received().substr(before), pens);
    // A value here also shows that the pause sent its own lift after the pen change, since the
    // helper finds nothing without a "PU;" to remove.
    ASSERT_TRUE(plotted.has_value());
    EXPECT_EQ(*plotted, pens);
    remove_scratch_dir(dir);
}

// Stop at once after Plot, before the plotter could answer: stopped, with no error.
TEST(Station, AStopRightAfterPlotEndsStoppedWithNoError) {
    fs::path dir = scratch_dir("station_quick_stop");
    PlotterSetup late;
    // Each answer of the plotter comes late, so the stop sent straight after Plot reaches a job
    // that has not yet heard from it.
    late.late_every = 1;
    late.late_by = 1.5;
    SimulatedPlotter plotter(late);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port()});
    ASSERT_TRUE(station.ok());
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=q.rd", plot_stream(2000)));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    ASSERT_EQ(station.post(job + "/stop").status, 202);
    // "interrupted" and "done" are the wrong endings this could have; waiting for them too shows
    // at once which one it was.
    std::string stopped =
        wait_for_job(station.port(), id, in_state({"stopped", "interrupted", "done"}), 10s);
    EXPECT_EQ(state_of(stopped), "stopped") << stopped;
    // The missing answer must not be reported as a fault of the plotter: the field has to be
    // absent altogether, not merely empty.
    EXPECT_FALSE(parsed(stopped).contains("error")) << stopped;
    remove_scratch_dir(dir);
}

// Follows a plot through its three pen prompts. At each one the job names the pen and its colour,
// and the plotter must have received the stream exactly up to that pen's selection; after the
// last, the whole stream with nothing added.
TEST(Station, APenChangeHoldsUntilContinue) {
    fs::path dir = scratch_dir("station_pens");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query",
                                 "--pen-change", "desk", "--pens", "desk:2=darkgreen"});
    ASSERT_TRUE(station.ok());
    std::string stream = "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;SP1;PD0,0;SP0;";
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=pens.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    // The pen expected at each prompt and the offset of its selection: 3, 23 and 35. The third
    // search needs the "PD0,0" after it, because "SP1;" alone would find the first one again at 3.
    // The closing "SP0;" asks for no pen, so it has no entry.
    const struct {
        int pen;
        std::size_t at;
    } asked[] = {{1, stream.find("SP1;")}, {2, stream.find("SP2;")}, {1, stream.find("SP1;PD0,0")}};
    for (auto [pen, at] : asked) {
        std::string asking =
            wait_for_job(station.port(), id, in_state({"pen-change", "done"}), 10s);
        ASSERT_EQ(state_of(asking), "pen-change") << asking;
        EXPECT_EQ(parsed(asking)["pen"].as_int64(), pen) << asking;
        // The pen to put in, in a field of its own, with its colour from the plotter's pens
        // (pen 2's given, pen 1's the preview's own).
        EXPECT_EQ(parsed(asking)["prompt_pen"].as_int64(), pen) << asking;
        EXPECT_EQ(parsed(asking)["prompt_pen_colour"].as_string(), pen == 2 ? "darkgreen" : "black")
            << asking;
        plotter.settle();
        EXPECT_EQ(plotter.received(), stream.substr(0, at)) << "held before the pen's selection";
        ASSERT_EQ(station.post(job + "/continue").status, 200);
        // Lets the answered prompt go before the next round, whose wait looks only at the state
        // and would otherwise accept this same prompt again.
        std::this_thread::sleep_for(300ms);
    }
    std::string done = wait_for_job(station.port(), id, in_state({"done", "failed"}), 10s);
    EXPECT_EQ(state_of(done), "done") << done;
    plotter.settle();
    // Equal with no allowance for a pause: a hold for a pen puts no "PU;" of its own into the
    // stream.
    EXPECT_EQ(plotter.received(), stream);
    remove_scratch_dir(dir);
}

// The pen prompt's other answers: Stop here pauses the job before the pen is put in (Resume
// asks for it again), and Skip this pen leaves that pen's lines out, each later part of them
// too, the plotter put back where they end; the job's message and its report name the pen.
TEST(Station, ThePenPromptStopsHereOrSkipsThePen) {
    fs::path dir = scratch_dir("station_pen_answers");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(
        dir, {"--state", (dir / "state").string(), "--config", "/dev/null", "--plotter",
              "desk=rdgl:" + plotter.port() + "?handshake=query", "--pen-change", "desk"});
    ASSERT_TRUE(station.ok());
    // Pen 2 comes twice, with pen 3 between, so that one skip can be seen to cover the later part
    // as well.
    const std::string stream =
        "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;PD300,0;SP3;PD0,0;SP2;PD5,5;SP0;";
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=pens.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    // Both answers are refused while no prompt stands, and the job must stay ready, since it is
    // plotted next.
    EXPECT_EQ(station.post(job + "/skip-pen").status, 409) << "no pen is asked for";
    EXPECT_EQ(station.post(job + "/stop-here").status, 409);
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    // Waits through "plotting" and through a prompt for another pen, which is the one just
    // answered, so no sleep is needed between prompts. Another state, such as "done" or "failed",
    // ends the wait at once and fails the check that follows. After a resume this relies on the
    // job having left "paused" by the time the reply comes.
    auto asked_for = [&](int pen) {
        std::string asking = wait_for_job(
            station.port(), id,
            [pen](const std::string& body) {
                return state_of(body) != "plotting" &&
                       (state_of(body) != "pen-change" || parsed(body)["prompt_pen"] == pen);
            },
            10s);
        EXPECT_EQ(state_of(asking), "pen-change") << asking;
        EXPECT_EQ(parsed(asking)["prompt_pen"], pen) << asking;
        EXPECT_EQ(parsed(asking)["prompt_skippable"], true) << asking;
        return asking;
    };
    asked_for(1);
    ASSERT_EQ(station.post(job + "/continue").status, 200);
    asked_for(2);
    // Stop here: paused, with nothing more sent; Resume asks for the same pen again.
    ASSERT_EQ(station.post(job + "/stop-here").status, 200);
    std::string paused = wait_for_job(station.port(), id, in_state({"paused", "done"}), 10s);
    EXPECT_EQ(state_of(paused), "paused") << paused;
    plotter.settle();
    // The bytes end just before "SP2;", with no lift added: unlike an ordinary pause, this one
    // starts from a place where the job was already held.
    EXPECT_EQ(plotter.received(), "IN;SP1;PU0,0;PD100,100;");
    EXPECT_EQ(station.post(job + "/continue").status, 409) << "paused: no pen is asked for";
    ASSERT_EQ(station.post(job + "/resume").status, 200);
    // The resume must not take the pen as put in: the same prompt has to come back, and it is this
    // second one that the skip answers.
    asked_for(2);
    ASSERT_EQ(station.post(job + "/skip-pen").status, 200);
    std::string third = asked_for(3);
    json::array skipped = parsed(third)["skipped_pens"].as_array();
    ASSERT_EQ(skipped.size(), 1u) << third;
    EXPECT_EQ(skipped[0].as_object().at("pen"), 2) << third;
    EXPECT_EQ(skipped[0].as_object().at("colour"), "red") << third;
    ASSERT_EQ(station.post(job + "/continue").status, 200);
    // No prompt is answered after pen 3's, so pen 2's second part must go by without asking; a new
    // prompt there would keep the job from "done" until the wait ran out.
    std::string done = wait_for_job(station.port(), id, in_state({"done", "failed"}), 10s);
    ASSERT_EQ(state_of(done), "done") << done;
    plotter.settle();
    // Pen 2's lines left out twice: the plotter put back at (300,0), then at (5,5).
    EXPECT_EQ(plotter.received(),
              "IN;SP1;PU0,0;PD100,100;IN;PA;PU300,0;SP3;PD0,0;IN;PA;PU5,5;SP0;");
    json::object report = parsed(done)["report"].as_object();
    EXPECT_EQ(report["code"], "all_drawn") << done;
    EXPECT_TRUE(report["seconds"].is_number()) << done;
    // One entry for the pen, though its lines were left out in two places.
    EXPECT_EQ(report["skipped_pens"].as_array().size(), 1u) << done;
    // The pattern allows only a time under ten seconds, and the part about time on hold may be
    // there or not.
    EXPECT_TRUE(
        std::regex_match(std::string(report["message"].as_string()),
                         std::regex("all drawn but the lines of pen 2 \\(red\\), skipped, "
                                    "0 min 0[0-9] s( \\(besides 0 min 0[0-9] s on hold\\))?")))
        << done;
    EXPECT_FALSE(parsed(done).contains("error")) << "a report is no error: " << done;
    remove_scratch_dir(dir);
}

// Where the plotter's state after a pen's lines cannot be put back (a scale the model does
// not follow comes before their end), the prompt offers no skip and a skip is refused; the
// pen is still asked for.
TEST(Station, ASkipIsRefusedWhereTheStateAfterCannotBePutBack) {
    fs::path dir = scratch_dir("station_no_skip");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(
        dir, {"--state", (dir / "state").string(), "--config", "/dev/null", "--plotter",
              "desk=rdgl:" + plotter.port() + "?handshake=query", "--pen-change", "desk"});
    ASSERT_TRUE(station.ok());
    // The scale is set among pen 2's own instructions. Leaving them out would lose it, and pen 1's
    // "PD3,3;" after them would then be read in plain plotter units and drawn elsewhere.
    const std::string stream = "IN;SP1;PD1,1;SP2;SC0,100,0,100;PD2,2;SP1;PD3,3;SP0;";
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=scaled.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    // Neighbouring prompts name different pens, so the wait can tell a new prompt from the one
    // just answered by its number.
    for (int pen : {1, 2, 1}) {
        std::string asking = wait_for_job(
            station.port(), id,
            [pen](const std::string& body) {
                return state_of(body) != "plotting" &&
                       (state_of(body) != "pen-change" || parsed(body)["prompt_pen"] == pen);
            },
            10s);
        ASSERT_EQ(state_of(asking), "pen-change") << asking;
        if (pen == 2) {
            EXPECT_EQ(parsed(asking)["prompt_skippable"], false) << asking;
            HttpReply refused = station.post(job + "/skip-pen");
            EXPECT_EQ(refused.status, 409) << refused.body;
            EXPECT_EQ(parsed(refused.body)["code"], "pen_not_skippable") << refused.body;
            // The refusal must leave the prompt standing, since the Continue below answers it and
            // the plot goes on with pen 2.
            EXPECT_EQ(state_of(station.get(job).body), "pen-change");
        }
        ASSERT_EQ(station.post(job + "/continue").status, 200);
        std::this_thread::sleep_for(300ms);
    }
    std::string done = wait_for_job(station.port(), id, in_state({"done", "failed"}), 10s);
    EXPECT_EQ(state_of(done), "done") << done;
    plotter.settle();
    // The whole stream, scale included: the refused skip changed nothing that was sent.
    EXPECT_EQ(plotter.received(), stream);
    EXPECT_TRUE(
        std::regex_match(std::string(parsed(done)["report"].as_object()["message"].as_string()),
                         std::regex("all drawn, 0 min 0[0-9] s.*")))
        << done;
    remove_scratch_dir(dir);
}

// An interrupted job whose stream used an instruction the plotter model cannot follow is not
// resumed from the middle (where it would draw in the wrong place): 409, with the instruction
// named; it can be started again.
TEST(Station, AStreamTheModelCannotFollowIsNotResumed) {
    fs::path dir = scratch_dir("station_unfollowed");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 2000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    std::vector<std::string> args{"--state",   (dir / "state").string(),
                                  "--config",  "/dev/null",
                                  "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"};
    // The scale comes first, so every position drawn after it depends on it, wherever the plot is
    // cut.
    std::string stream = "IN;SP1;SC0,100,0,100;";
    // 2,000 instructions make 13,800 bytes, far more than the 256-byte buffer, so that the kill
    // finds the plot under way.
    for (int i = 0; i < 2000; ++i) {
        stream += "PD" + std::to_string(i % 100) + ",5;";
    }
    // Kept outside the block because the job outlives the first station; the block ends that
    // station before the second one opens the same state directory.
    int64_t id = 0;
    {
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        id = id_of(station.post("/api/jobs?plotter=desk&name=scaled.rd", stream));
        ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/plot").status, 200);
        // Has to be long enough for the scale to have been drawn and short enough to leave some of
        // the stream: killed too early or too late, the job would not be one to refuse.
        std::this_thread::sleep_for(1500ms);
        station.kill_hard();
    }
    RunningStation again(dir, args);
    ASSERT_TRUE(again.ok());
    std::string job = "/api/jobs/" + std::to_string(id);
    // Read once, with no wait: the new station must already know the job as interrupted when it
    // begins to answer.
    ASSERT_EQ(state_of(again.get(job).body), "interrupted");
    HttpReply refused = again.post(job + "/resume");
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_NE(refused.body.find("uses the instruction SC"), std::string::npos) << refused.body;
    // The refusal leaves the job as it was, and so still open to the restart below, which is
    // accepted because a plot from the beginning sends the scale itself.
    EXPECT_EQ(state_of(again.get(job).body), "interrupted");
    EXPECT_EQ(again.post(job + "/restart").status, 200);
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
