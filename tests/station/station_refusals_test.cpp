// The station's refusals in the process, without a socket: each with its reason and its
// values, what the database cannot keep, and each change told as it happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "station/database.hpp"
#include "station/station.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/station/in_process_station.hpp"

namespace zmf::station {
namespace {

using namespace test;
using zmf::test::PlotterSetup;
using zmf::test::SimulatedPlotter;

// The refusal as the reason expected; where it is none or another, a failure of the test
// and the reason with nothing in it.
template <typename Reason>
Reason expect_as(const std::optional<Refusal>& refusal) {
    if (!refusal || !std::holds_alternative<Reason>(*refusal)) {
        ADD_FAILURE() << "refused otherwise: " << (refusal ? refusal_text(*refusal) : "taken");
        return Reason{};
    }
    return std::get<Reason>(*refusal);
}

template <typename T>
std::optional<Refusal> refusal(const Answer<T>& answer) {
    return answer.ok() ? std::nullopt : std::optional<Refusal>(answer.refusal());
}

// A file in the folder, for an upload.
std::string upload(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::path path = folder / name;
    zmf::test::write_file(path, bytes);
    return path.string();
}

// What each refusal names: the job, its plotter, the other program on the port, the
// instruction a resume cannot restore, the option and what it takes. Nothing that is refused
// leaves a job or a file behind.
TEST(StationRules, EachRefusalNamesWhatStoppedIt) {
    InProcess at("station_rules_refusals");
    SimulatedPlotter desk(PlotterSetup{});
    SimulatedPlotter taken(PlotterSetup{});
    PlotterSetup stalling;
    stalling.stops_after = 600;
    SimulatedPlotter stalls(stalling);
    ASSERT_TRUE(desk.ok() && taken.ok() && stalls.ok());
    int64_t metafile = at.put("desk", JobState::ready, kTwoPens, "", JobKind::metafile);
    int64_t stream = at.put("desk", JobState::ready, kTwoPens, "", JobKind::stream);
    int64_t drawing = at.put("desk", JobState::ready);
    int64_t elsewhere = at.put("gone", JobState::ready);
    int64_t on_taken = at.put("taken", JobState::ready);
    int64_t plotting = at.put("stalls", JobState::ready, zmf::test::plot_stream(20000));
    int64_t behind = at.put("stalls", JobState::ready);
    std::string scaled = "IN;SP1;SC0,100,0,100;";
    for (int i = 0; i < 200; ++i) {
        scaled += "PD" + std::to_string(i % 100) + ",5;";
    }
    int64_t cut = at.put("desk", JobState::interrupted, scaled);
    zmf::test::write_file(at.folder_of(cut) / "journal",
                          zmf::test::journal_text(scaled, scaled.size() / 2));
    at.open({"--plotter", "desk=rdgl:" + desk.port() + "?handshake=query", "--plotter",
             "taken=rdgl:" + taken.port() + "?handshake=query", "--plotter",
             "stalls=rdgl:" + stalls.port() + "?handshake=query"});
    Station& station = at.station();

    EXPECT_EQ(expect_as<refused::NoJob>(refusal(station.plot(999))).job, 999);
    EXPECT_EQ(expect_as<refused::NoJob>(refusal(station.job(999))).job, 999);
    for (int64_t not_svg : {metafile, stream}) {
        EXPECT_EQ(
            expect_as<refused::NotSvg>(refusal(station.set_pen_map(not_svg, "#000000=1"))).job,
            not_svg);
    }
    auto wrong_map = expect_as<refused::PenMapWrong>(refusal(station.set_pen_map(drawing, "x")));
    EXPECT_NE(wrong_map.fault, "");
    EXPECT_EQ(expect_as<refused::NoDrawing>(refusal(station.set_pen_map(drawing, "#000000=1"))).job,
              drawing);
    EXPECT_EQ(expect_as<refused::NotOptimised>(refusal(station.as_written(drawing))).job, drawing);
    EXPECT_EQ(expect_as<refused::PlotterGone>(refusal(station.plot(elsewhere))).plotter, "gone");
    auto unfollowed = expect_as<refused::NotResumable>(refusal(station.resume(cut)));
    EXPECT_EQ(unfollowed.instruction, "SC");
    EXPECT_EQ(station.job(cut)->state, JobState::interrupted);
    auto no_file = expect_as<refused::NoFile>(refusal(station.job_file(drawing, "written.rd")));
    EXPECT_EQ(no_file.file, "written.rd");
    EXPECT_EQ(expect_as<refused::NoPlotter>(refusal(station.probe("wall"))).plotter, "wall");

    // A port another program holds.
    int holder = open(taken.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    auto busy_port = expect_as<refused::PortBusy>(refusal(station.plot(on_taken)));
    EXPECT_EQ(busy_port.plotter, "taken");
    EXPECT_NE(busy_port.holder, "");
    EXPECT_EQ(station.job(on_taken)->state, JobState::ready);
    close(holder);

    // A plotter that plots.
    ASSERT_TRUE(station.plot(plotting).ok());
    ASSERT_EQ(at.wait_for(plotting, JobState::plotting), JobState::plotting);
    auto occupied = expect_as<refused::PlotterPlotting>(refusal(station.plot(behind)));
    EXPECT_EQ(occupied.plotter, "stalls");
    EXPECT_EQ(occupied.job, plotting);
    EXPECT_EQ(expect_as<refused::PlotterBusy>(refusal(station.probe("stalls"))).plotter, "stalls");
    ASSERT_TRUE(station.stop(plotting).ok());

    // Uploads.
    fs::path incoming = at.state_dir() / "spool" / "incoming";
    EXPECT_EQ(expect_as<refused::UploadForNoPlotter>(station.check_upload("wall", {})).plotter,
              "wall");
    auto options =
        expect_as<refused::OptionsRefused>(station.check_upload("desk", {{"pen-width", "11"}}));
    ASSERT_EQ(options.faults.size(), 1u);
    EXPECT_EQ(options.faults[0].option, "pen-width");
    EXPECT_EQ(options.faults[0].value, "11");
    const struct {
        std::string plotter;
        std::string name;
        std::string bytes;
        std::size_t refusal;
    } uploads[] = {
        {"wall", "a.rd", kTwoPens, Refusal(refused::UploadForNoPlotter{}).index()},
        {"desk", "empty.rd", "", Refusal(refused::UploadEmpty{}).index()},
        {"desk", "nothing.rd", "IN;SP1;PU100,100;SP0;", Refusal(refused::DrawsNothing{}).index()},
    };
    for (const auto& u : uploads) {
        std::string path = upload(incoming, u.name, u.bytes);
        std::optional<Refusal> refused = refusal(station.add_job(u.plotter, u.name, {}, path));
        ASSERT_TRUE(refused) << u.name;
        EXPECT_EQ(refused->index(), u.refusal) << u.name << ": " << refusal_text(*refused);
        EXPECT_FALSE(fs::exists(path)) << u.name;
    }
    EXPECT_EQ(station.jobs()->size(), 8u) << "no job is made of a refused upload";
}

// A database that refuses to keep a job, or a change of its state: the upload is refused with
// why and leaves no file; a plot is refused where its start cannot be kept, and the job shows
// why.
TEST(StationRules, WhatTheDatabaseCannotKeepIsRefusedWithWhy) {
    InProcess at("station_rules_store");
    SimulatedPlotter desk(PlotterSetup{});
    ASSERT_TRUE(desk.ok());
    int64_t ready = at.put("desk", JobState::ready);
    at.open({"--plotter", "desk=rdgl:" + desk.port() + "?handshake=query"});
    Station& station = at.station();
    {
        zmf::io::Result<Database> db = Database::open((at.state_dir() / "station.db").string());
        ASSERT_TRUE(db.ok()) << db.message();
        ASSERT_TRUE(db->exec("CREATE TRIGGER no_rows BEFORE INSERT ON jobs BEGIN SELECT "
                             "RAISE(ABORT, 'no room for rows'); END;"
                             "CREATE TRIGGER no_changes BEFORE UPDATE OF state ON jobs BEGIN "
                             "SELECT RAISE(ABORT, 'no room for changes'); END;")
                        .ok());
    }
    std::string path = upload(at.state_dir() / "spool" / "incoming", "a.rd", kTwoPens);
    auto unkept =
        expect_as<refused::StoreFailed>(refusal(station.add_job("desk", "a.rd", {}, path)));
    EXPECT_EQ(unkept.step, refused::StoreFailed::Step::keep_job);
    EXPECT_NE(unkept.why.find("no room for rows"), std::string::npos) << unkept.why;
    EXPECT_FALSE(fs::exists(path));

    auto unwritten = expect_as<refused::NotWritten>(refusal(station.plot(ready)));
    EXPECT_EQ(unwritten.what, refused::NotWritten::What::state_folder);
    EXPECT_EQ(unwritten.then, refused::NotWritten::Then::press_plot);
    EXPECT_NE(unwritten.why.find("no room for changes"), std::string::npos) << unwritten.why;
    Answer<JobView> job = station.job(ready);
    EXPECT_EQ(job->state, JobState::ready);
    ASSERT_TRUE(job->problem);
    EXPECT_NE(problem_text(*job->problem).find("the state folder cannot be written"),
              std::string::npos);
    std::this_thread::sleep_for(200ms);
    desk.settle();
    EXPECT_EQ(desk.received(), "") << "nothing is plotted that the station cannot follow";
}

// Each change of a job is told as it happens: made, converted, plotted, gone.
TEST(StationRules, EachChangeIsToldAsItHappens) {
    InProcess at("station_rules_told");
    SimulatedPlotter desk(PlotterSetup{});
    ASSERT_TRUE(desk.ok());
    at.open({"--plotter", "desk=rdgl:" + desk.port() + "?handshake=query"});
    Station& station = at.station();
    std::string path = upload(at.state_dir() / "spool" / "incoming", "a.rd", kTwoPens);
    Answer<JobView> made = station.add_job("desk", "a.rd", {}, path);
    ASSERT_TRUE(made.ok()) << refusal_text(made.refusal());
    int64_t id = made->record.id;
    EXPECT_EQ(made->state, JobState::converting);
    ASSERT_EQ(at.wait_for(id, JobState::ready), JobState::ready);
    ASSERT_TRUE(station.plot(id).ok());
    ASSERT_EQ(at.wait_for(id, JobState::done), JobState::done);
    ASSERT_TRUE(station.job(id)->report);
    ASSERT_TRUE(station.remove(id).ok());
    EXPECT_EQ(at.told.states_of(id), (std::vector<JobState>{JobState::converting, JobState::ready,
                                                            JobState::plotting, JobState::done}));
    EXPECT_EQ(at.told.removed(), (std::vector<int64_t>{id}));
    std::vector<PlotterState> desk_states = at.told.plotter_states("desk");
    EXPECT_EQ(desk_states, (std::vector<PlotterState>{PlotterState::plotting, PlotterState::idle}));
}

}  // namespace
}  // namespace zmf::station
