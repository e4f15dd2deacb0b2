// The real rdgld on 127.0.0.1, driven through its HTTP API: jobs made, converted, plotted
// and refused, the events, and who may use it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "optimise/optimiser.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

const fs::path kChart = chart_metafile();

TEST(Station, TheChartPlotsAsTheConverterConvertsIt) {
    fs::path dir = scratch_dir("station_plots");
    PlotterSetup setup;
    setup.buffer = 512;
    setup.draw_rate = 40000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    const struct {
        std::string query;
        std::vector<std::string> converter_options;
        bool as_stream;
    } cases[] = {
        {"", {}, false},
        {"&pens=21&pen-width=0.5", {"-C21", "-W0.5"}, false},
        {"&fill=none&x-offset=-100&magnification=500", {"-X-100", "-M500", "-NF"}, false},
        {"", {}, true},
    };
    std::size_t taken = 0;
    for (const auto& c : cases) {
        std::string expected = converted_chart(c.converter_options, dir);
        std::string upload = c.as_stream ? expected : read_file(kChart);
        HttpReply made = station.post("/api/jobs?plotter=desk&name=chart" + c.query, upload);
        ASSERT_EQ(made.status, 201) << made.body;
        int64_t id = id_of(made);
        EXPECT_EQ(std::string(parsed(made.body)["kind"].as_string()),
                  c.as_stream ? "stream" : "metafile");
        std::string ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 10s);
        ASSERT_EQ(state_of(ready), "ready") << ready;
        EXPECT_EQ(parsed(ready)["total"].as_int64(), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body, expected);
        EXPECT_NE(station.get("/api/jobs/" + std::to_string(id) + "/preview.svg").body.find("<svg"),
                  std::string::npos);

        // The events, from before the plot to its end.
        std::string events;
        std::thread reader([&] {
            events = read_events_until(
                station.port(),
                [](const std::string& text) {
                    return text.find("\"percent\":1E2") != std::string::npos;
                },
                20s);
        });
        std::this_thread::sleep_for(200ms);
        HttpReply plotting = station.post("/api/jobs/" + std::to_string(id) + "/plot");
        ASSERT_EQ(plotting.status, 200) << plotting.body;
        std::string done =
            wait_for_job(station.port(), id, in_state({"done", "failed", "interrupted"}), 20s);
        reader.join();
        EXPECT_EQ(state_of(done), "done") << done;
        EXPECT_EQ(parsed(done)["drawn"].as_int64(), static_cast<int64_t>(expected.size()));
        EXPECT_NE(events.find("event: progress"), std::string::npos) << events;
        EXPECT_NE(events.find("\"percent\":1E2"), std::string::npos) << events;
        plotter.settle();
        std::string received = plotter.received();
        ASSERT_GE(received.size(), taken + expected.size());
        EXPECT_TRUE(received.substr(taken) == expected) << "case" << c.query;
        EXPECT_EQ(plotter.overflow(), 0u);
        taken = received.size();
    }
    remove_scratch_dir(dir);
}

TEST(Station, AProbeKeepsWhatThePlotterSaidOfItself) {
    fs::path dir = scratch_dir("station_probe");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port()});
    ASSERT_TRUE(station.ok());
    HttpReply probed = station.post("/api/plotters/desk/probe");
    ASSERT_EQ(probed.status, 200) << probed.body;
    json::object desk = parsed(probed.body);
    EXPECT_EQ(std::string(desk["probe"].as_object()["identification"].as_string()),
              "RD-GL I simulated plotter");
    EXPECT_EQ(std::string(desk["probe"].as_object()["buffer_size"].as_string()), "1024");
    EXPECT_NE(station.get("/api/plotters").body.find("RD-GL I simulated plotter"),
              std::string::npos);
    EXPECT_EQ(station.post("/api/plotters/wall/probe").status, 404);
    remove_scratch_dir(dir);
}

// The plotter's pen table goes to the optimiser: pen 2 at 1.0 mm touches pen 1's lines 0.75 mm
// away, and so keeps its place between them, where at 0.3 mm the pens are grouped. And to the
// estimates: the job's figures take its pen changes at 8 s each, before and after.
TEST(Station, TheOptimiserTakesThePlottersPens) {
    fs::path dir = scratch_dir("station_optimised_pens");
    RunningStation station(
        dir, {"--state", (dir / "state").string(), "--config", "/dev/null", "--plotter",
              "desk=rdgl:/dev/null?pen-change-time=8", "--pens", "desk:2=blue/1.0"});
    ASSERT_TRUE(station.ok());
    const std::string stream =
        "IN;SP1;PU0,0;PD1000,0;SP2;PU0,30;PD1000,30;SP1;PU0,60;PD1000,60;"
        "SP2;PU5000,0;PD5100,0;";
    zmf::optimise::OptimiseOptions desk;
    ASSERT_TRUE(rdgl::set_pen_width(desk.pens, 2, "1.0").ok());
    ASSERT_TRUE(rdgl::set_pen_change_time(desk.pens, "8").ok());
    zmf::optimise::OptimiseResult optimised = zmf::optimise::optimise_stream(stream, desk);
    std::string expected = optimised.stream;
    ASSERT_NE(expected, zmf::optimise::optimise_stream(stream, {}).stream);
    HttpReply made = station.post("/api/jobs?plotter=desk&name=w.rd&optimise=yes", stream);
    ASSERT_EQ(made.status, 201) << made.body;
    int64_t id = id_of(made);
    std::string ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 10s);
    ASSERT_EQ(state_of(ready), "ready") << ready;
    EXPECT_TRUE(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body == expected);
    json::object statistics = parsed(ready)["statistics"].as_object();
    double after = optimised.after.statistics.seconds();
    double before = optimised.before.statistics.seconds();
    EXPECT_EQ(optimised.after.statistics.pen_changes, 4);
    EXPECT_NEAR(optimised.after.statistics.pen_change_seconds, 32, 1e-9);
    EXPECT_NEAR(statistics["seconds"].to_number<double>(), after, 1e-6);
    EXPECT_NEAR(statistics["as_written"].as_object()["seconds"].to_number<double>(), before, 1e-6);
    fs::remove_all(dir);
}

// optimise=yes: the job plots the stream as the optimiser reorders it, keeps the stream as
// converted beside it, with its figures, and can be put back to it.
TEST(Station, AnOptimisedJobPlotsTheOptimisedStreamAndCanGoBackToTheWrittenOne) {
    fs::path dir = scratch_dir("station_optimised");
    PlotterSetup setup;
    setup.buffer = 512;
    setup.draw_rate = 40000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    std::string converted = converted_chart({}, dir);
    std::string optimised = zmf::optimise::optimise_stream(converted, {}).stream;
    ASSERT_NE(optimised, converted);

    EXPECT_EQ(station.post("/api/jobs?plotter=desk&optimise=maybe", read_file(kChart)).status, 400);
    HttpReply made =
        station.post("/api/jobs?plotter=desk&name=chart&optimise=yes", read_file(kChart));
    ASSERT_EQ(made.status, 201) << made.body;
    int64_t id = id_of(made);
    std::string job = "/api/jobs/" + std::to_string(id);
    std::string ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 10s);
    ASSERT_EQ(state_of(ready), "ready") << ready;
    EXPECT_TRUE(station.get(job + "/stream.rd").body == optimised);
    EXPECT_TRUE(station.get(job + "/written.rd").body == converted);
    json::object statistics = parsed(ready)["statistics"].as_object();
    EXPECT_EQ(statistics["pen_changes"].as_int64(), 11);
    EXPECT_EQ(statistics["as_written"].as_object()["pen_changes"].as_int64(), 14);
    EXPECT_LT(statistics["seconds"].as_double(),
              statistics["as_written"].as_object()["seconds"].as_double());

    ASSERT_EQ(station.post(job + "/plot").status, 200);
    std::string done =
        wait_for_job(station.port(), id, in_state({"done", "failed", "interrupted"}), 20s);
    ASSERT_EQ(state_of(done), "done") << done;
    plotter.settle();
    EXPECT_TRUE(plotter.received() == optimised) << "the plotter got the optimised stream";

    HttpReply back = station.post(job + "/as-written");
    ASSERT_EQ(back.status, 200) << back.body;
    ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 10s);
    ASSERT_EQ(state_of(ready), "ready") << ready;
    EXPECT_TRUE(station.get(job + "/stream.rd").body == converted);
    EXPECT_EQ(station.get(job + "/written.rd").status, 404);
    EXPECT_EQ(parsed(ready)["statistics"].as_object()["pen_changes"].as_int64(), 14);
    EXPECT_FALSE(parsed(ready)["statistics"].as_object().contains("as_written"));
    HttpReply again = station.post(job + "/as-written");
    EXPECT_EQ(again.status, 409) << again.body;
    remove_scratch_dir(dir);
}

// A metafile whose header line is damaged fails with a code that the page words in the
// reader's language, not with the converter's English text.
TEST(Station, ADamagedMetafileFailsWithACodeOfItsOwn) {
    fs::path dir = scratch_dir("station_damaged");
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:/dev/null"});
    ASSERT_TRUE(station.ok());
    HttpReply made = station.post("/api/jobs?plotter=desk&name=bad", " Zorvic ZMF file \nx\n");
    ASSERT_EQ(made.status, 201) << made.body;
    std::string failed =
        wait_for_job(station.port(), id_of(made), in_state({"ready", "failed"}), 10s);
    ASSERT_EQ(state_of(failed), "failed") << failed;
    json::object problem = parsed(failed)["problem"].as_object();
    EXPECT_EQ(std::string(problem["code"].as_string()), "metafile_incompatible") << failed;
    EXPECT_FALSE(problem.contains("reason")) << failed;
    remove_scratch_dir(dir);
}

TEST(Station, APlottersDefaultsAndPensGoUnderTheJobsOwn) {
    fs::path dir = scratch_dir("station_defaults");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port(), "--job-defaults",
                                 "desk:pens=21&pen-width=0.5", "--pens", "desk:2=darkgreen/1.5"});
    ASSERT_TRUE(station.ok());
    HttpReply made = station.post("/api/jobs?plotter=desk&pen-width=0.2", read_file(kChart));
    ASSERT_EQ(made.status, 201) << made.body;
    int64_t id = id_of(made);
    json::object options = parsed(made.body)["options"].as_object();
    EXPECT_EQ(std::string(options["pens"].as_string()), "21");
    EXPECT_EQ(std::string(options["pen-width"].as_string()), "0.2") << "the job's own goes over";
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready", "failed"}), 10s)),
              "ready");
    EXPECT_EQ(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body,
              converted_chart({"-C21", "-W0.2"}, dir));
    std::string picture = station.get("/api/jobs/" + std::to_string(id) + "/preview.svg").body;
    EXPECT_NE(picture.find("darkgreen"), std::string::npos) << "pen 2 in its own colour";
#if ZMF_HAVE_CAIRO
    // The same picture to keep as a PDF and a PNG, drawn when first asked for; none for a job
    // that is not there.
    std::string job = "/api/jobs/" + std::to_string(id);
    HttpReply pdf = station.get(job + "/picture.pdf");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
    std::string name(parsed(made.body)["name"].as_string());
    EXPECT_NE(pdf.body.find("/Title (" + name + ")"), std::string::npos) << "titled as the job";
    HttpReply png = station.get(job + "/picture.png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.body.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    EXPECT_EQ(station.get(job + "/picture.png").body, png.body) << "kept once drawn";
    EXPECT_EQ(station.get("/api/jobs/999/picture.pdf").status, 404);
    EXPECT_EQ(station.get(job + "/picture.gif").status, 404);
#endif
    remove_scratch_dir(dir);
}

// An upload larger than a request's usual limits, with and without "Expect: 100-continue".
TEST(Station, ALargeUploadIsStreamedIntoTheSpool) {
    fs::path dir = scratch_dir("station_large");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port()});
    ASSERT_TRUE(station.ok());
    std::string stream = plot_stream(3 << 20);
    for (const Headers& headers : {Headers{}, Headers{{"Expect", "100-continue"}}}) {
        HttpReply made =
            http_request(station.port(), "POST", "/api/jobs?plotter=desk", stream, headers);
        ASSERT_EQ(made.status, 201) << made.body;
        int64_t id = id_of(made);
        ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready", "failed"}), 20s)),
                  "ready");
        EXPECT_TRUE(station.get("/api/jobs/" + std::to_string(id) + "/stream.rd").body == stream);
    }
    remove_scratch_dir(dir);
}

TEST(Station, RefusalsLeaveTheQueueAsItWas) {
    fs::path dir = scratch_dir("station_refusals");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(
        dir, {"--state", (dir / "state").string(), "--config", "/dev/null", "--max-upload", "64K",
              "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
    ASSERT_TRUE(station.ok());
    std::string chart = read_file(kChart);
    HttpReply made = station.post("/api/jobs?plotter=desk&name=chart.zmf", chart);
    ASSERT_EQ(made.status, 201);
    int64_t id = id_of(made);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    std::string queue = station.get("/api/jobs").body;

    const struct {
        const char* method;
        std::string target;
        std::string body;
        int status;
        const char* message;
        const char* code = "";  // the refusal's code and values for the page, where it has one
    } cases[] = {
        {"POST", "/api/jobs?plotter=desk&pen-width=11", chart, 400, "pen-width=11",
         R"("option":"pen-width","value":"11","options":[{"allowed":"millimetres","above":0,)"
         R"("at_most":10,"option":"pen-width","value":"11"}],"error":)"},
        {"POST", "/api/jobs?plotter=desk&colour=red", chart, 400, "colour: no such job option",
         R"("option":"colour","value":"red","options":[{"allowed":"no_such_option",)"},
        {"POST", "/api/jobs?plotter=wall", chart, 400, "no plotter 'wall'",
         R"({"plotter":"wall","error":"no plotter 'wall'","code":"no_plotter"})"},
        {"POST", "/api/jobs?plotter=desk", std::string(65 * 1024, 'x'), 413, "--max-upload",
         R"("code":"upload_too_large")"},
        {"POST", "/api/jobs?plotter=desk&name=%zz", chart, 400, "broken escape",
         R"("code":"broken_request")"},
        {"POST", "/api/jobs/" + std::to_string(id) + "/stop", "", 409, "not plotting",
         R"("state":"ready","error":"job )"},
        {"POST", "/api/jobs/" + std::to_string(id) + "/resume", "", 409, "not interrupted",
         R"("code":"job_state")"},
        {"POST", "/api/jobs/999/plot", "", 404, "no job 999",
         R"({"error":"no job 999","code":"no_job"})"},
        {"GET", "/api/jobs/999", "", 404, "no job 999"},
        {"GET", "/api/jobs/x/stream.rd", "", 404, "no job 'x'"},
        {"GET", "/etc/passwd", "", 404, "no such page"},
        {"GET", "/api/jobs/" + std::to_string(id) + "/../../station.db", "", 404, ""},
        {"DELETE", "/api/plotters", "", 404, "no such request"},
    };
    for (const auto& c : cases) {
        HttpReply reply = http_request(station.port(), c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
        EXPECT_NE(reply.body.find(c.message), std::string::npos) << c.target << ": " << reply.body;
        EXPECT_NE(reply.body.find(c.code), std::string::npos) << c.target << ": " << reply.body;
        EXPECT_EQ(reply.headers["content-type"], "application/json") << c.target;
    }
    // An upload cut short: the client goes away before the body is whole.
    {
        HttpReply none = http_request(station.port(), "GET", "/api/jobs");
        ASSERT_EQ(none.status, 200);
        int fd = -1;
        {
            // A raw request that promises more than it sends.
            std::string head =
                "POST /api/jobs?plotter=desk HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Length: 50000\r\n\r\n" +
                chart.substr(0, 1000);
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(station.port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
            close(fd);
        }
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(station.get("/api/jobs").body, queue) << "the queue is as it was";
    EXPECT_TRUE(fs::is_empty(dir / "state" / "spool" / "incoming")) << "no upload is left behind";
    remove_scratch_dir(dir);
}

// A client that comes back with Last-Event-ID gets every event after that one, the next
// one first.
TEST(Station, EventsGoOnAfterTheLastOneSeen) {
    fs::path dir = scratch_dir("station_event_ids");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port()});
    ASSERT_TRUE(station.ok());
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            station.post("/api/jobs?plotter=desk&name=j" + std::to_string(i), "IN;SP1;PD1,1;PU;")
                .status,
            201);
    }
    auto ids_after = [&](const std::string& last_seen) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(station.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> ids;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return ids;
        }
        std::string request =
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nLast-Event-ID: " + last_seen +
            "\r\n\r\n";
        EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        timeval tick{0, 300000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        std::string text;
        char block[4096];
        for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
            text.append(block, static_cast<std::size_t>(n));
        }
        close(fd);
        for (std::size_t at = text.find("\nid: "); at != std::string::npos;
             at = text.find("\nid: ", at + 1)) {
            ids.push_back(std::stoi(text.substr(at + 5)));
        }
        return ids;
    };
    std::vector<int> all = ids_after("0");
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all.front(), 1);
    int middle = all[all.size() / 2];
    std::vector<int> rest = ids_after(std::to_string(middle));
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), middle + 1);
    EXPECT_EQ(rest.back(), all.back());
    remove_scratch_dir(dir);
}

// What each action may do in each state that holds still: every other pair is refused with
// 409 and leaves the job as it was. Plot on an interrupted job above all would draw the sheet
// again from its start over what is drawn.
TEST(Station, EachActionIsRefusedInTheStatesItDoesNotFit) {
    fs::path dir = scratch_dir("station_actions_states");
    std::string state_dir = (dir / "state").string();
    PlotterSetup fast;
    SimulatedPlotter desk(fast);
    PlotterSetup slow_setup;
    slow_setup.buffer = 256;
    slow_setup.draw_rate = 1500;
    SimulatedPlotter slow(slow_setup);
    ASSERT_TRUE(desk.ok() && slow.ok());
    std::vector<std::string> args{"--state",   state_dir,
                                  "--config",  "/dev/null",
                                  "--plotter", "desk=rdgl:" + desk.port() + "?handshake=query",
                                  "--plotter", "slow=rdgl:" + slow.port() + "?handshake=query"};
    std::map<std::string, int64_t> jobs;
    {
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        auto made = [&](const std::string& plotter, const std::string& stream) {
            int64_t id = id_of(station.post("/api/jobs?plotter=" + plotter, stream));
            EXPECT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)),
                      "ready");
            return id;
        };
        jobs["ready"] = made("desk", "IN;SP1;PD1,1;PU;");
        jobs["done"] = made("desk", "IN;SP1;PD2,2;PU;");
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(jobs["done"]) + "/plot").status, 200);
        ASSERT_EQ(state_of(wait_for_job(station.port(), jobs["done"], in_state({"done"}), 10s)),
                  "done");
        jobs["stopped"] = made("slow", plot_stream(20000));
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(jobs["stopped"]) + "/plot").status,
                  200);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(jobs["stopped"]) + "/stop").status,
                  202);
        ASSERT_EQ(
            state_of(wait_for_job(station.port(), jobs["stopped"], in_state({"stopped"}), 10s)),
            "stopped");
        jobs["interrupted"] = made("slow", plot_stream(20000));
        ASSERT_EQ(station.post("/api/jobs/" + std::to_string(jobs["interrupted"]) + "/plot").status,
                  200);
        std::this_thread::sleep_for(500ms);
        station.kill_hard();
    }
    RunningStation station(dir, args);
    ASSERT_TRUE(station.ok());
    const struct {
        const char* state;
        std::vector<const char*> refused;
    } cases[] = {
        {"ready", {"pause", "continue", "resume", "restart", "stop"}},
        {"done", {"plot", "pause", "continue", "resume", "stop"}},
        {"stopped", {"plot", "pause", "continue", "stop"}},
        {"interrupted", {"plot", "pause", "continue", "stop"}},
    };
    for (const auto& c : cases) {
        std::string job = "/api/jobs/" + std::to_string(jobs[c.state]);
        ASSERT_EQ(state_of(station.get(job).body), c.state);
        for (const char* action : c.refused) {
            HttpReply r = station.post(job + "/" + action);
            EXPECT_EQ(r.status, 409) << action << " on a " << c.state << " job: " << r.body;
            EXPECT_EQ(state_of(station.get(job).body), c.state) << action << " on " << c.state;
        }
    }
    remove_scratch_dir(dir);
}

TEST(Station, AFullStateFolderKeepsNoHalfUpload) {
    fs::path dir = scratch_dir("station_full");
    SmallDisk disk(dir / "small");
    if (!disk.ok()) {
        GTEST_SKIP() << disk.why();
    }
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    {
        RunningStation station(dir, {"--state", (disk.path() / "state").string(), "--config",
                                     "/dev/null", "--plotter", "desk=rdgl:" + plotter.port()});
        ASSERT_TRUE(station.ok());
        std::string queue = station.get("/api/jobs").body;
        HttpReply full = station.post("/api/jobs?plotter=desk", std::string(200 * 1024, 'x'));
        EXPECT_EQ(full.status, 507) << full.body;
        EXPECT_EQ(station.get("/api/jobs").body, queue);
        EXPECT_TRUE(fs::is_empty(disk.path() / "state" / "spool" / "incoming"));
    }
    disk.unmount();
    remove_scratch_dir(dir);
}

TEST(Station, ADatabaseThatCannotBeReadStopsTheStart) {
    fs::path dir = scratch_dir("station_corrupt");
    fs::create_directories(dir / "state");
    std::string garbage(8192, 'x');
    write_file(dir / "state" / "station.db", garbage);
    Outcome refused = run_program(RDGLD_BINARY, dir,
                                  {"--state", (dir / "state").string(), "--config", "/dev/null",
                                   "--listen", "127.0.0.1:" + std::to_string(free_port())},
                                  "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find((dir / "state" / "station.db").string()), std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file(dir / "state" / "station.db"), garbage);
    remove_scratch_dir(dir);
}

TEST(Station, ClosedToOtherAddressesWithoutAPasswordAndToOtherSites) {
    fs::path dir = scratch_dir("station_security");
    Outcome open = run_program(RDGLD_BINARY, dir,
                               {"--state", (dir / "state").string(), "--config", "/dev/null",
                                "--listen", "0.0.0.0:" + std::to_string(free_port())},
                               "");
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("needs a password"), std::string::npos) << open.err;
    EXPECT_FALSE(fs::exists(dir / "state")) << "nothing is made before the refusal";

    write_file(dir / "password.txt", "correct horse\n");
    Outcome hashed = run_program(RDGLD_BINARY, dir, {"--hash-password"}, dir / "password.txt");
    ASSERT_EQ(hashed.status, 0) << hashed.err;
    ASSERT_EQ(hashed.out.rfind("$argon2", 0), 0u) << hashed.out;
    write_file(dir / "hash", hashed.out);
    fs::permissions(dir / "hash", fs::perms(0644));
    Outcome readable = run_program(
        RDGLD_BINARY, dir,
        {"--state", (dir / "state").string(), "--config", "/dev/null", "--password-file",
         (dir / "hash").string(), "--listen", "127.0.0.1:" + std::to_string(free_port())},
        "");
    EXPECT_EQ(readable.status, 1);
    EXPECT_NE(readable.err.find("others may read or change the password file"), std::string::npos)
        << readable.err;
    fs::permissions(dir / "hash", fs::perms(0600));

    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--password-file", (dir / "hash").string()});
    // Without a session the plotters' list itself is refused, so ok() is false: asked again.
    HttpReply refused = station.get("/api/jobs");
    EXPECT_EQ(refused.status, 401) << refused.body;
    HttpReply wrong = station.post("/api/login", "{\"password\":\"wrong\"}");
    EXPECT_EQ(wrong.status, 401);
    HttpReply right = station.post("/api/login", "{\"password\":\"correct horse\"}");
    ASSERT_EQ(right.status, 200) << right.body;
    std::string cookie = right.headers["set-cookie"];
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    std::string session = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(http_request(station.port(), "GET", "/api/jobs", "", {{"Cookie", session}}).status,
              200);
    std::string token = std::string(parsed(right.body)["token"].as_string());
    EXPECT_EQ(
        http_request(station.port(), "GET", "/api/jobs", "", {{"Authorization", "Bearer " + token}})
            .status,
        200);
    HttpReply cross = http_request(station.port(), "POST", "/api/jobs/1/plot", "",
                                   {{"Cookie", session}, {"Origin", "http://evil.example"}});
    EXPECT_EQ(cross.status, 403) << cross.body;
    HttpReply own = http_request(
        station.port(), "POST", "/api/jobs/1/plot", "",
        {{"Cookie", session}, {"Origin", "http://127.0.0.1:" + std::to_string(station.port())}});
    EXPECT_EQ(own.status, 404) << own.body;
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
