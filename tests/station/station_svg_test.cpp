// SVG drawings uploaded to the real rdgld: converted with the plotter's pen table as svg2rd
// converts them, their colours and pens shown, set to other pens by the owner and converted
// again, plotted to a simulated plotter; and drawings the station refuses.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

const char* const kPens = "1=black/0.3,2=red/0.3,3=green/0.3,4=blue/0.3";

std::string svg2rd_output(const fs::path& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--pens", kPens};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(std::string(ZMF_SVG_CORPUS_DIR) + "/nine_features.svg");
    args.push_back("expected.rd");
    Outcome converted = run_program(SVG2RD_BINARY, dir, args, "");
    EXPECT_EQ(converted.status, 0) << converted.err;
    return read_file(dir / "expected.rd");
}

TEST(StationSvg, ADrawingIsConvertedAsSvg2rdDoesItsPensSetAndPlotted) {
    fs::path dir = scratch_dir("station_svg");
    PlotterSetup setup;
    setup.buffer = 1024;
    setup.draw_rate = 200000;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query",
                                 "--pens", std::string("desk:") + kPens});
    ASSERT_TRUE(station.ok());
    // Known by its root element, whatever its name.
    std::string drawing = read_file(std::string(ZMF_SVG_CORPUS_DIR) + "/nine_features.svg");
    HttpReply made = station.post("/api/jobs?plotter=desk&name=drawing", drawing);
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(std::string(parsed(made.body)["kind"].as_string()), "svg");
    int64_t id = id_of(made);
    std::string job = "/api/jobs/" + std::to_string(id);
    std::string ready = wait_for_job(station.port(), id, in_state({"ready", "failed"}), 20s);
    ASSERT_EQ(state_of(ready), "ready") << ready;
    std::string expected = svg2rd_output(dir, {});
    EXPECT_TRUE(station.get(job + "/stream.rd").body == expected);
    // Each colour with the pen it goes to: the nearest of the table's four.
    json::array colours = parsed(ready)["statistics"].as_object()["colours"].as_array();
    std::map<std::string, int64_t> pens;
    for (const json::value& c : colours) {
        pens[std::string(c.as_object().at("colour").as_string())] =
            c.as_object().at("pen").as_int64();
    }
    EXPECT_EQ(pens["#c00000"], 2);
    EXPECT_EQ(pens["#000000"], 1);
    EXPECT_EQ(pens["#0000ff"], 4);
    EXPECT_EQ(pens["#008000"], 3);
    EXPECT_EQ(pens.size(), 6u);

    // The owner sets two colours to other pens, one to none: converted again, as svg2rd
    // --pen-map converts it.
    HttpReply wrong = station.post(job + "/pen-map", "#c00000=9");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(std::string(parsed(wrong.body)["code"].as_string()), "pen_map_wrong");
    HttpReply set = station.post(job + "/pen-map", "#ffa500=3,#800080=0");
    ASSERT_EQ(set.status, 200) << set.body;
    ready = wait_for_job(
        station.port(), id,
        [](const std::string& body) {
            return state_of(body) == "failed" ||
                   (state_of(body) == "ready" &&
                    body.find("\"colour\":\"#800080\",\"pen\":0") != std::string::npos);
        },
        20s);
    ASSERT_EQ(state_of(ready), "ready") << ready;
    expected = svg2rd_output(dir, {"--pen-map", "#ffa500=3,#800080=0"});
    EXPECT_TRUE(station.get(job + "/stream.rd").body == expected);

    // Plotted: the plotter receives the stream.
    HttpReply plotting = station.post(job + "/plot");
    ASSERT_EQ(plotting.status, 200) << plotting.body;
    std::string done =
        wait_for_job(station.port(), id, in_state({"done", "failed", "interrupted"}), 30s);
    EXPECT_EQ(state_of(done), "done") << done;
    plotter.settle();
    EXPECT_NE(plotter.received().find(expected), std::string::npos);
    // A plotting or plotted drawing's pens are set only while it is not plotting; a stream's
    // never.
    HttpReply stream_job = station.post("/api/jobs?plotter=desk&name=x.rd", expected);
    ASSERT_EQ(stream_job.status, 201);
    HttpReply not_svg =
        station.post("/api/jobs/" + std::to_string(id_of(stream_job)) + "/pen-map", "#000000=1");
    EXPECT_EQ(std::string(parsed(not_svg.body)["code"].as_string()), "not_svg");
    remove_scratch_dir(dir);
}

TEST(StationSvg, ABrokenDrawingFailsWithACodeOfItsOwn) {
    fs::path dir = scratch_dir("station_svg_broken");
    RunningStation station(dir, {"--state", (dir / "state").string(), "--config", "/dev/null",
                                 "--plotter", "desk=rdgl:/dev/ttyS0"});
    ASSERT_TRUE(station.ok());
    HttpReply made = station.post("/api/jobs?plotter=desk&name=broken.svg",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=");
    ASSERT_EQ(made.status, 201) << made.body;
    std::string failed =
        wait_for_job(station.port(), id_of(made), in_state({"ready", "failed"}), 20s);
    ASSERT_EQ(state_of(failed), "failed") << failed;
    EXPECT_NE(failed.find("\"code\":\"svg_unreadable\""), std::string::npos) << failed;
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
