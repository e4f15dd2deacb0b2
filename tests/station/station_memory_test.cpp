// No request takes the station past its memory: a picture's pixels are bounded and it is
// drawn once; an optimisation that needs more than the job memory fails and says so, its
// stream as converted still there to plot, while the station goes on serving; a large
// conversion holds up no small one; the default upload limit is what the job memory can
// optimise. And no job is lost to a cut: a conversion cut by a kill is done again at start,
// one that failed for want of space again by Restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> args_for(const fs::path& dir, const SimulatedPlotter& plotter,
                                  std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--state",   (dir / "state").string(),
                                  "--config",  "/dev/null",
                                  "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Short lines all over the sheet in many pens: what costs the optimiser most for its size.
std::string scattered_lines(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string out = "IN;SP1;";
    while (out.size() < size) {
        int x = static_cast<int>(random() % 10000);
        int y = static_cast<int>(random() % 7000);
        if (random() % 20 == 0) {
            out += "SP" + std::to_string(1 + random() % 8) + ";";
        }
        out += "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" +
               std::to_string(x + static_cast<int>(random() % 100)) + "," +
               std::to_string(y + static_cast<int>(random() % 100)) + ";";
    }
    return out + "PU;SP0;";
}

long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string text_of(boost::json::object& o, const char* name) {
    const boost::json::value* v = o.if_contains(name);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : "";
}

// A 41-byte upload that spans ±67,000 units (3.4 m a side: 20,000 pixels at 150 dpi) is drawn
// as a PNG of at most 16 megapixels, the whole drawing scaled down, once for all who ask at
// once from their machines; the owner's plot is paused and stopped within a second meanwhile,
// and the station's own memory stays small.
TEST(StationMemory, APictureIsBoundedAndDrawnOnce) {
    fs::path dir = scratch_dir("station_picture_bound");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 400;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, args_for(dir, plotter, {"--job-memory", "256M"}));
    ASSERT_TRUE(station.ok());
    // What the station takes of its own as it starts (its libraries; many times more under
    // the address sanitizer): the work's memory is measured above it.
    const long started_kib = peak_kib(station.pid());
    std::string wide = "IN;SP1;PA-67000,-67000;PD67000,67000;PU;\n";
    ASSERT_EQ(wide.size(), 41u);
    ASSERT_EQ(id_of(station.post("/api/jobs?plotter=desk&name=wide.rd", wide)), 1);
    ASSERT_EQ(state_of(wait_for_job(station.port(), 1, in_state({"ready", "failed"}), 20s)),
              "ready");
    OwnersPlot plot(station.port(), "", plot_stream(40000));
    ASSERT_TRUE(plot.started());
    std::vector<std::future<HttpReply>> asked;
    for (int i = 0; i < 8; ++i) {
        asked.push_back(std::async(std::launch::async, [&station] {
            return http_request(station.port(), "GET", "/api/jobs/1/picture.png");
        }));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(plot.pause_and_resume(), 1s) << "while the picture is drawn";
    std::string first;
    for (auto& answer : asked) {
        HttpReply reply = answer.get();
        if (reply.status == 503) {
            EXPECT_FALSE(reply.headers["retry-after"].empty());
            continue;
        }
        ASSERT_EQ(reply.status, 200) << reply.body;
        std::string size = reply.headers["x-picture-size"];
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(size.c_str(), "%dx%d", &width, &height), 2) << size;
        EXPECT_LE(static_cast<long>(width) * height, 16'000'000L) << size;
        EXPECT_GT(static_cast<long>(width) * height, 12'000'000L) << size;
        EXPECT_EQ(width, height) << "the drawing's own proportions";
        if (first.empty()) {
            first = reply.body;
        }
        EXPECT_EQ(reply.body, first) << "one picture for every request";
    }
    EXPECT_FALSE(first.empty());
    struct stat before {};
    fs::path picture = dir / "state" / "spool" / "1" / "picture.png";
    ASSERT_EQ(stat(picture.c_str(), &before), 0);
    EXPECT_EQ(station.get("/api/jobs/1/picture.png").status, 200);
    struct stat after {};
    ASSERT_EQ(stat(picture.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "kept, not drawn again";
    EXPECT_LT(plot.stop(), 1s);
    EXPECT_LT(peak_kib(station.pid()) - started_kib, 48 * 1024)
        << "KiB: the drawing is not the station's";
    remove_scratch_dir(dir);
}

// An optimisation that needs more than the job memory ends the job failed, saying so; the
// station goes on serving (the owner's plot paused and stopped within a second), and the
// stream as converted is plotted when asked for.
TEST(StationMemory, AnOptimisationPastTheCeilingFailsAndTheStreamAsConvertedPlots) {
    fs::path dir = scratch_dir("station_optimiser_ceiling");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 400;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir,
                           args_for(dir, plotter, {"--job-memory", "64M", "--max-upload", "64M"}));
    ASSERT_TRUE(station.ok());
    const long started_kib = peak_kib(station.pid());
    OwnersPlot plot(station.port(), "", plot_stream(40000));
    ASSERT_TRUE(plot.started());
    std::string lines = scattered_lines(12 << 20);
    HttpReply made = station.post("/api/jobs?plotter=desk&name=lines.rd&optimise=yes", lines);
    ASSERT_EQ(made.status, 201) << made.body;
    int64_t id = id_of(made);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(plot.pause_and_resume(), 1s) << "while the optimiser runs";
    std::string failed = wait_for_job(station.port(), id, in_state({"failed", "ready"}), 120s);
    ASSERT_EQ(state_of(failed), "failed") << failed.substr(0, 400);
    boost::json::object job = parsed(failed);
    boost::json::object problem = job["problem"].as_object();
    EXPECT_EQ(text_of(problem, "code"), "memory_ceiling");
    EXPECT_EQ(text_of(problem, "step"), "optimise");
    EXPECT_EQ(problem["ceiling_mib"].as_int64(), 64);
    EXPECT_TRUE(problem.contains("as_converted"));
    EXPECT_NE(text_of(job, "error").find("64 MiB"), std::string::npos) << text_of(job, "error");
    EXPECT_EQ(station.get("/api/plotters").status, 200) << "the station is up";
    EXPECT_LT(plot.stop(), 1s);
    EXPECT_LT(peak_kib(station.pid()) - started_kib, 48 * 1024) << "KiB";

    // Plotted as converted: the stream as it came.
    ASSERT_EQ(station.post("/api/jobs/" + std::to_string(id) + "/as-written").status, 200);
    std::string ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 60s);
    ASSERT_EQ(state_of(ready), "ready") << ready.substr(0, 400);
    EXPECT_EQ(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body, lines);
    remove_scratch_dir(dir);
}

// A large optimisation holds up no small job uploaded after it; the default upload limit is
// what the job memory can optimise.
TEST(StationMemory, ALargeConversionHoldsUpNoSmallOneAndTheUploadLimitFollowsTheMemory) {
    fs::path dir = scratch_dir("station_lanes");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    {
        RunningStation station(dir, args_for(dir, plotter, {"--job-memory", "48M"}));
        ASSERT_TRUE(station.ok());
        // 48M / 24: 2 MiB.
        std::string limit(2 << 20, ';');
        limit.replace(0, 15, "IN;SP1;PD10,10;");
        EXPECT_EQ(station.post("/api/jobs?plotter=desk&name=over.rd", limit + ";").status, 413);
        EXPECT_EQ(station.post("/api/jobs?plotter=desk&name=exact.rd", limit).status, 201);
    }
    fs::remove_all(dir / "state");
    RunningStation station(dir, args_for(dir, plotter, {"--max-upload", "64M"}));
    ASSERT_TRUE(station.ok());
    HttpReply large = station.post("/api/jobs?plotter=desk&name=large.rd&optimise=yes",
                                   scattered_lines(8 << 20, 2));
    ASSERT_EQ(large.status, 201);
    HttpReply small = station.post("/api/jobs?plotter=desk&name=small.rd&optimise=yes",
                                   "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;PU;SP0;");
    ASSERT_EQ(small.status, 201);
    std::string small_ready =
        wait_for_job(station.port(), id_of(small), in_state({"ready", "failed"}), 20s);
    EXPECT_EQ(state_of(small_ready), "ready") << small_ready;
    EXPECT_EQ(state_of(station.get("/api/jobs/" + std::to_string(id_of(large))).body), "converting")
        << "the small one came after, and was done before";
    std::string large_ready =
        wait_for_job(station.port(), id_of(large), in_state({"ready", "failed"}), 120s);
    EXPECT_EQ(state_of(large_ready), "ready") << large_ready.substr(0, 400);
    remove_scratch_dir(dir);
}

// A kill -9 while the optimiser runs leaves the job converting: the station's next start
// optimises it again, and it is ready as if nothing had happened.
TEST(StationMemory, AConversionCutByAKillIsDoneAgainAtStart) {
    fs::path dir = scratch_dir("station_cut_conversion");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    std::string lines = scattered_lines(8 << 20, 3);
    int64_t id = 0;
    {
        RunningStation station(dir, args_for(dir, plotter, {"--max-upload", "64M"}));
        ASSERT_TRUE(station.ok());
        HttpReply made = station.post("/api/jobs?plotter=desk&name=cut.rd&optimise=yes", lines);
        ASSERT_EQ(made.status, 201);
        id = id_of(made);
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(state_of(station.get("/api/jobs/" + std::to_string(id)).body), "converting");
        station.kill_hard();
    }
    RunningStation again(dir, args_for(dir, plotter, {"--max-upload", "64M"}));
    ASSERT_TRUE(again.ok());
    std::string ready = wait_for_job(again.port(), id, in_state({"ready", "failed"}), 120s);
    ASSERT_EQ(state_of(ready), "ready") << ready.substr(0, 400);
    boost::json::object job = parsed(ready);
    EXPECT_TRUE(job["statistics"].as_object().contains("as_written")) << "optimised";
    EXPECT_EQ(again.get("/api/jobs/" + std::to_string(id) + "/written.rd").body, lines);
    remove_scratch_dir(dir);
}

// A conversion that fails for want of space is done again by Restart once there is space.
// Needs root, for a small tmpfs.
TEST(StationMemory, RestartConvertsAgainOnceThereIsSpace) {
    fs::path dir = scratch_dir("station_full_conversion");
    SmallDisk disk(dir / "small", 2048);
    if (!disk.ok()) {
        GTEST_SKIP() << disk.why();
    }
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    {
        std::vector<std::string> args{"--state",   (disk.path() / "state").string(),
                                      "--config",  "/dev/null",
                                      "--plotter", "desk=rdgl:" + plotter.port()};
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        // The chart converts to some 21 KB, its picture to some 100 KB: room for the upload
        // and the stream, not the picture.
        std::string chart = read_file(chart_metafile());
        std::FILE* filler = std::fopen((disk.path() / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        fs::resize_file(disk.path() / "filler",
                        fs::file_size(disk.path() / "filler") - chart.size() - 48 * 1024);
        HttpReply made = station.post("/api/jobs?plotter=desk&name=chart.zmf", chart);
        ASSERT_EQ(made.status, 201) << made.body;
        int64_t id = id_of(made);
        std::string failed = wait_for_job(station.port(), id, in_state({"failed", "ready"}), 30s);
        ASSERT_EQ(state_of(failed), "failed") << failed;
        EXPECT_NE(failed.find("\"code\":\"cannot_keep\""), std::string::npos) << failed;
        fs::remove(disk.path() / "filler");
        HttpReply restarted = station.post("/api/jobs/" + std::to_string(id) + "/restart");
        ASSERT_EQ(restarted.status, 200) << restarted.body;
        std::string ready = wait_for_job(station.port(), id, in_state({"failed", "ready"}), 30s);
        EXPECT_EQ(state_of(ready), "ready") << ready;
        EXPECT_EQ(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body,
                  converted_chart({}, dir));
    }
    disk.unmount();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
