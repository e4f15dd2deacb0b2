// The real rdgld on 127.0.0.1, through its HTTP API: what it answers of uploads that cannot
// plot, of refused job options, of a plotter's pens and state, and of a stopped plot.
#include <gtest/gtest.h>

#include <boost/json.hpp>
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
namespace json = boost::json;
using namespace std::chrono_literals;

std::vector<std::string> station_args(const fs::path& dir, const std::string& plotter_uri) {
    return {"--state",   (dir / "state").string(),  "--config", "/dev/null",
            "--plotter", "desk=rdgl:" + plotter_uri};
}

std::string code_of(const std::string& body) {
    json::object answer = parsed(body);
    return answer.contains("code") ? std::string(answer["code"].as_string()) : "";
}

// An empty file, and a stream that never puts a pen down nor writes a label, are refused
// before they become jobs; a stream that draws by an instruction the station does not know
// is taken, as is one that draws only a dot.
TEST(StationAnswers, UploadsThatDrawNothingAreRefused) {
    fs::path dir = scratch_dir("station_draws_nothing");
    RunningStation station(dir, station_args(dir, "/dev/null"));
    ASSERT_TRUE(station.ok());
    std::string queue = station.get("/api/jobs").body;
    const struct {
        const char* name;
        std::string upload;
        const char* code;
        const char* message;
    } refused[] = {
        {"empty", "", "upload_empty", "the file is empty"},
        {"moves_only", "IN;SP1;PU100,100;PU200,200;SP0;", "draws_nothing", "draws nothing"},
        {"line_ends", "\r\n\r\n", "draws_nothing", "draws nothing"},
        {"empty_instructions", ";;;;", "draws_nothing", "draws nothing"},
    };
    for (const auto& c : refused) {
        HttpReply r = station.post(std::string("/api/jobs?plotter=desk&name=") + c.name, c.upload);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(code_of(r.body), c.code) << c.name << ": " << r.body;
        EXPECT_NE(r.body.find(c.message), std::string::npos) << c.name << ": " << r.body;
    }
    EXPECT_EQ(station.get("/api/jobs").body, queue) << "no job is made";
    EXPECT_TRUE(fs::is_empty(dir / "state" / "spool" / "incoming")) << "no upload is kept";

    const struct {
        const char* name;
        std::string upload;
    } taken[] = {
        {"dot", "IN;SP1;PU100,100;PD;PU;"},
        {"line", "IN;SP1;PU0,0;PD100,100;SP0;"},
        {"label", "IN;SP1;LBA\x03"},
        {"unknown_instruction", "IN;SP1;PA100,100;CI50;"},
    };
    for (const auto& c : taken) {
        HttpReply r = station.post(std::string("/api/jobs?plotter=desk&name=") + c.name, c.upload);
        EXPECT_EQ(r.status, 201) << c.name << ": " << r.body;
    }
    remove_scratch_dir(dir);
}

// A metafile that converts to nothing drawn fails with a code of its own; a metafile named as
// one (NAME.zmf) whose header line is damaged is the converter's to refuse, with the
// converter's reason, not taken for a plotter stream.
TEST(StationAnswers, MetafilesThatCannotPlotSayWhy) {
    fs::path dir = scratch_dir("station_metafile_faults");
    RunningStation station(dir, station_args(dir, "/dev/null"));
    ASSERT_TRUE(station.ok());
    std::string chart = read_file(chart_metafile());
    std::string damaged = chart;
    damaged.replace(damaged.find("file"), 4, "fi1e");
    const struct {
        const char* name;
        std::string upload;
        const char* code;
    } cases[] = {
        {"nothing.zmf", " Zorvic ZMF file\r\nx\r\nI,0,\r\n%,-1,a comment\r\n", "draws_nothing"},
        {"chart.zmf", damaged, "metafile_incompatible"},
        {"CHART.ZMF", damaged, "metafile_incompatible"},
    };
    for (const auto& c : cases) {
        HttpReply made =
            station.post(std::string("/api/jobs?plotter=desk&name=") + c.name, c.upload);
        ASSERT_EQ(made.status, 201) << c.name << ": " << made.body;
        EXPECT_EQ(std::string(parsed(made.body)["kind"].as_string()), "metafile") << c.name;
        std::string failed =
            wait_for_job(station.port(), id_of(made), in_state({"ready", "failed"}), 10s);
        ASSERT_EQ(state_of(failed), "failed") << c.name << ": " << failed;
        EXPECT_EQ(std::string(parsed(failed)["problem"].as_object()["code"].as_string()), c.code)
            << c.name << ": " << failed;
    }
    remove_scratch_dir(dir);
}

// Every refused option is answered, each with what it takes, from the query's check before
// the body and from the job's own check after it alike.
TEST(StationAnswers, EveryRefusedOptionIsAnsweredWithWhatItTakes) {
    fs::path dir = scratch_dir("station_option_faults");
    RunningStation station(dir, station_args(dir, "/dev/null"));
    ASSERT_TRUE(station.ok());
    HttpReply r = station.post(
        "/api/jobs?plotter=desk&pen-width=11&pens=21&x-offset=abc&fill=maybe&colour=red"
        "&optimise=perhaps&pen-speed=0",
        read_file(chart_metafile()));
    ASSERT_EQ(r.status, 400) << r.body;
    json::object answer = parsed(r.body);
    EXPECT_EQ(std::string(answer["code"].as_string()), "option_refused");
    json::array options = answer["options"].as_array();
    const char* expected[] = {
        R"({"allowed":"millimetres","above":0,"at_most":10,"option":"pen-width","value":"11"})",
        R"({"allowed":"whole_number","from":-32768,"to":32767,"option":"x-offset","value":"abc"})",
        R"({"allowed":"choices","choices":["colours","none"],"option":"fill","value":"maybe"})",
        R"({"allowed":"no_such_option","option":"colour","value":"red"})",
        R"({"allowed":"choices","choices":["yes","no"],"option":"optimise","value":"perhaps"})",
        R"({"allowed":"whole_number","from":1,"to":32767,"option":"pen-speed","value":"0"})",
    };
    ASSERT_EQ(options.size(), std::size(expected)) << r.body;
    for (std::size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(json::serialize(options[i]), expected[i]);
    }
    EXPECT_NE(answer["error"].as_string().find("pen-width=11: a width in millimetres above 0 "
                                               "and at most 10; x-offset=abc: "),
              std::string::npos)
        << r.body;
    remove_scratch_dir(dir);
}

// A plotter's pens as its pen table gives them, each with the colour its pictures draw, and
// the pen each metafile colour takes on it unless a job says otherwise.
TEST(StationAnswers, APlotterShowsItsPensAndItsColourMap) {
    fs::path dir = scratch_dir("station_pens");
    std::vector<std::string> args = station_args(dir, "/dev/null");
    args.insert(args.end(), {"--pens", "desk:2=darkgreen/1.5,3=#123", "--job-defaults",
                             "desk:pens=31&pen-width=0.5"});
    RunningStation station(dir, args);
    ASSERT_TRUE(station.ok());
    json::object desk =
        boost::json::parse(station.get("/api/plotters").body).as_array()[0].as_object();
    json::array pens = desk["pens"].as_array();
    ASSERT_EQ(pens.size(), 8u);
    EXPECT_EQ(json::serialize(pens[0]), R"({"pen":1,"colour":"#000000","name":"black"})");
    EXPECT_EQ(json::serialize(pens[1]), R"({"pen":2,"colour":"#006400","name":"darkgreen"})");
    EXPECT_EQ(json::serialize(pens[2]), R"({"pen":3,"colour":"#112233"})") << "no name";
    EXPECT_EQ(json::serialize(pens[7]), R"({"pen":8,"colour":"#8b4513","name":"brown"})");
    EXPECT_EQ(std::string(desk["pen_map"].as_string()), "31345678");
    remove_scratch_dir(dir);
}

std::string plotter_state(const RunningStation& station) {
    json::value plotters = boost::json::parse(station.get("/api/plotters").body);
    return std::string(plotters.as_array()[0].as_object()["state"].as_string());
}

// While its plot is paused, a plotter says so, and plotting again once it goes on; a plot
// stopped by someone goes on with Resume from where the plotter had drawn, with nothing
// drawn twice; Start again still makes it ready from the start.
TEST(StationAnswers, APausedPlotterSaysSoAndAStoppedPlotResumes) {
    fs::path dir = scratch_dir("station_pause_stop");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 3000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, station_args(dir, plotter.port() + "?handshake=query"));
    ASSERT_TRUE(station.ok());
    std::string stream = plot_stream(12000);
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=long.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(plotter_state(station), "plotting");
    ASSERT_EQ(station.post(job + "/pause").status, 202);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"paused"}), 10s)), "paused");
    EXPECT_EQ(plotter_state(station), "paused");
    ASSERT_EQ(station.post(job + "/resume").status, 200);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"plotting", "done"}), 10s)),
              "plotting");
    EXPECT_EQ(plotter_state(station), "plotting");

    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(station.post(job + "/stop").status, 202);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"stopped", "done"}), 10s)),
              "stopped");
    EXPECT_EQ(plotter_state(station), "idle");
    plotter.settle();
    std::size_t before = plotter.received().size();
    std::size_t offset = checked_journal_offset(
        dir / "state" / "spool" / std::to_string(id) / "journal", stream, plotter.drawn());
    ASSERT_GT(offset, 0u);
    ASSERT_LT(offset, stream.size()) << "stopped before the end";
    ASSERT_EQ(station.post(job + "/resume").status, 200);
    EXPECT_EQ(state_of(wait_for_job(station.port(), id, in_state({"done", "failed"}), 30s)),
              "done");
    plotter.settle();
    EXPECT_TRUE(
        preamble_before_rest(plotter.received().substr(before), stream, offset).has_value());

    ASSERT_EQ(station.post(job + "/restart").status, 200);
    EXPECT_EQ(state_of(station.get(job).body), "ready");
    remove_scratch_dir(dir);
}

// A stopped plot whose stream changed the plotter's state in a way a resume cannot restore
// (SC) is refused Resume, with why, as an interrupted one is: it would draw the rest wrong.
TEST(StationAnswers, AStoppedPlotThatCannotGoOnIsRefusedResume) {
    fs::path dir = scratch_dir("station_stopped_scaled");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 2000;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, station_args(dir, plotter.port() + "?handshake=query"));
    ASSERT_TRUE(station.ok());
    std::string stream = "IN;SP1;SC0,100,0,100;";
    for (int i = 0; i < 2000; ++i) {
        stream += "PD" + std::to_string(i % 100) + ",5;";
    }
    int64_t id = id_of(station.post("/api/jobs?plotter=desk&name=scaled.rd", stream));
    std::string job = "/api/jobs/" + std::to_string(id);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"ready"}), 10s)), "ready");
    ASSERT_EQ(station.post(job + "/plot").status, 200);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(station.post(job + "/stop").status, 202);
    ASSERT_EQ(state_of(wait_for_job(station.port(), id, in_state({"stopped", "done"}), 10s)),
              "stopped");
    HttpReply refused = station.post(job + "/resume");
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_NE(refused.body.find("uses the instruction SC"), std::string::npos) << refused.body;
    EXPECT_EQ(state_of(station.get(job).body), "stopped");
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
