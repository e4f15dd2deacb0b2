// The station's rules in the process, without a socket: which actions each state of a job
// takes and which it refuses, on simulated plotters on pseudo-terminals and jobs put in the
// station's database before it opens.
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

constexpr JobAction kActions[] = {
    JobAction::plot,     JobAction::pause,     JobAction::resume,  JobAction::carry_on,
    JobAction::skip_pen, JobAction::stop_here, JobAction::restart, JobAction::as_written,
    JobAction::pen_map,  JobAction::stop,      JobAction::remove,
};

// What each state takes, by the rules' words: a ready job is plotted; a plotting one paused
// or stopped (a job waiting for a pen too, and told the pen is in, to leave its lines out or
// to pause there); a paused, stopped or interrupted one resumed; a plot that has ended, or
// failed, started again; a job that is not plotting deleted, and its stream changed (as
// converted, or an SVG drawing's pens) where nothing plots it and no journal goes with it.
const std::map<JobState, std::set<JobAction>> kTaken = {
    {JobState::converting, {}},
    {JobState::ready,
     {JobAction::plot, JobAction::as_written, JobAction::pen_map, JobAction::remove}},
    {JobState::plotting, {JobAction::pause, JobAction::stop}},
    {JobState::pausing, {JobAction::stop}},
    {JobState::paused, {JobAction::resume, JobAction::stop}},
    {JobState::pen_change,
     {JobAction::pause, JobAction::carry_on, JobAction::skip_pen, JobAction::stop_here,
      JobAction::stop}},
    {JobState::done,
     {JobAction::restart, JobAction::as_written, JobAction::pen_map, JobAction::remove}},
    {JobState::stopped,
     {JobAction::resume, JobAction::restart, JobAction::as_written, JobAction::pen_map,
      JobAction::remove}},
    {JobState::failed,
     {JobAction::restart, JobAction::as_written, JobAction::pen_map, JobAction::remove}},
    {JobState::interrupted, {JobAction::resume, JobAction::restart, JobAction::remove}},
};

// Every action the state does not take is refused with the job's state and the action, and
// leaves the job in its state.
void expect_refused_but_taken(InProcess& at, int64_t id, JobState state) {
    for (JobAction action : kActions) {
        if (kTaken.at(state).count(action) > 0) {
            continue;
        }
        std::optional<Refusal> refusal = refusal_of(at.station(), action, id);
        const auto* wrong = refusal ? std::get_if<refused::WrongState>(&*refusal) : nullptr;
        ASSERT_NE(wrong, nullptr) << rule_of(action).name << " on a " << name_of(state)
                                  << " job: " << (refusal ? refusal_text(*refusal) : "taken");
        EXPECT_EQ(wrong->job, id);
        EXPECT_EQ(wrong->state, state);
        EXPECT_EQ(wrong->asked, action);
        EXPECT_EQ(at.station().job(id)->state, state) << rule_of(action).name;
    }
}

// A problem that leaves the stream as converted to be plotted: an optimisation past the
// memory a job may take.
std::string optimisation_past_the_ceiling() {
    return kept_text(memory_problem("optimise", uint64_t{64} << 20));
}

// The states that hold still, each job put in the database: every action its state does not
// take is refused; each one it takes, on a job of its own, is taken (or refused for a reason
// other than the state: a stream that is not optimised, a drawing that is not there).
TEST(StationRules, EachStateThatHoldsStillTakesItsActionsAndRefusesTheRest) {
    InProcess at("station_rules_still");
    std::vector<std::unique_ptr<SimulatedPlotter>> plotters;
    std::vector<std::string> args;
    for (const char* name : {"desk", "desk2", "desk3"}) {
        plotters.push_back(std::make_unique<SimulatedPlotter>(PlotterSetup{}));
        ASSERT_TRUE(plotters.back()->ok());
        args.insert(args.end(), {"--plotter", std::string(name) + "=rdgl:" +
                                                  plotters.back()->port() + "?handshake=query"});
    }
    const std::string failed = optimisation_past_the_ceiling();
    std::map<JobState, int64_t> refusing;
    for (JobState state : {JobState::converting, JobState::ready, JobState::done, JobState::stopped,
                           JobState::failed, JobState::interrupted}) {
        refusing[state] = at.put("desk", state, kTwoPens, state == JobState::failed ? failed : "");
    }
    struct Cell {
        JobState state;
        JobAction action;
        std::string plotter = "desk";
        // The refusal it gets for a reason other than its state, or none where it is taken.
        std::optional<std::size_t> other = std::nullopt;
        int64_t id = 0;
    };
    const std::size_t not_optimised = Refusal(refused::NotOptimised{}).index();
    const std::size_t no_drawing = Refusal(refused::NoDrawing{}).index();
    std::vector<Cell> cells = {
        {JobState::ready, JobAction::plot},
        {JobState::ready, JobAction::as_written, "desk", not_optimised},
        {JobState::ready, JobAction::pen_map, "desk", no_drawing},
        {JobState::ready, JobAction::remove},
        {JobState::done, JobAction::restart},
        {JobState::done, JobAction::as_written, "desk", not_optimised},
        {JobState::done, JobAction::pen_map, "desk", no_drawing},
        {JobState::done, JobAction::remove},
        {JobState::stopped, JobAction::resume, "desk2"},
        {JobState::stopped, JobAction::restart},
        {JobState::stopped, JobAction::as_written, "desk", not_optimised},
        {JobState::stopped, JobAction::pen_map, "desk", no_drawing},
        {JobState::stopped, JobAction::remove},
        {JobState::failed, JobAction::restart},
        {JobState::failed, JobAction::as_written},
        {JobState::failed, JobAction::pen_map, "desk", no_drawing},
        {JobState::failed, JobAction::remove},
        {JobState::interrupted, JobAction::resume, "desk3"},
        {JobState::interrupted, JobAction::restart},
        {JobState::interrupted, JobAction::remove},
    };
    for (Cell& cell : cells) {
        cell.id = at.put(cell.plotter, cell.state, kTwoPens,
                         cell.state == JobState::failed ? failed : "");
    }
    at.open(args, true);

    for (const auto& [state, id] : refusing) {
        expect_refused_but_taken(at, id, state);
    }
    for (const Cell& cell : cells) {
        std::optional<Refusal> refusal = refusal_of(at.station(), cell.action, cell.id);
        std::string what = std::string(rule_of(cell.action).name) + " on a " +
                           std::string(name_of(cell.state)) + " job";
        if (cell.other) {
            ASSERT_TRUE(refusal) << what;
            EXPECT_EQ(refusal->index(), *cell.other) << what << ": " << refusal_text(*refusal);
        } else {
            EXPECT_FALSE(refusal) << what << ": " << refusal_text(*refusal);
        }
    }
    // What each taken action made of its job.
    auto cell_of = [&](JobState state, JobAction action) {
        for (const Cell& cell : cells) {
            if (cell.state == state && cell.action == action) {
                return cell.id;
            }
        }
        return int64_t{0};
    };
    EXPECT_EQ(at.wait_for(cell_of(JobState::ready, JobAction::plot), JobState::done),
              JobState::done);
    EXPECT_EQ(at.station().job(cell_of(JobState::done, JobAction::restart))->state,
              JobState::ready);
    EXPECT_EQ(at.station().job(cell_of(JobState::failed, JobAction::restart))->state,
              JobState::ready);
    // Converted again as written, by a work that never ends here.
    EXPECT_EQ(at.station().job(cell_of(JobState::failed, JobAction::as_written))->state,
              JobState::converting);
    Answer<JobView> removed = at.station().job(cell_of(JobState::done, JobAction::remove));
    ASSERT_FALSE(removed.ok());
    const auto* gone = std::get_if<refused::NoJob>(&removed.refusal());
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->job, cell_of(JobState::done, JobAction::remove));
    EXPECT_FALSE(fs::exists(at.folder_of(cell_of(JobState::done, JobAction::remove))));
}

// The states of a plot, each reached on a simulated plotter: a plotter that stops drawing
// holds a plot plotting (and a pause pausing), and one with a pen holder holds it at each pen
// change. Every action each state does not take is refused; each one it takes is taken.
TEST(StationRules, EachStateOfAPlotTakesItsActionsAndRefusesTheRest) {
    InProcess at("station_rules_plots");
    PlotterSetup stalling;
    stalling.buffer = 256;
    stalling.stops_after = 600;
    std::vector<std::unique_ptr<SimulatedPlotter>> plotters;
    std::vector<std::string> args;
    for (const char* name : {"stalls", "stalls2", "pens", "pens2", "pens3"}) {
        bool stalls = std::string_view(name).rfind("stalls", 0) == 0;
        plotters.push_back(std::make_unique<SimulatedPlotter>(stalls ? stalling : PlotterSetup{}));
        ASSERT_TRUE(plotters.back()->ok());
        args.insert(args.end(), {"--plotter", std::string(name) + "=rdgl:" +
                                                  plotters.back()->port() + "?handshake=query"});
        if (!stalls) {
            args.insert(args.end(), {"--pen-change", name});
        }
    }
    const std::string long_stream = zmf::test::plot_stream(20000);
    int64_t paused_then = at.put("stalls", JobState::ready, long_stream);
    int64_t stopped_plotting = at.put("stalls2", JobState::ready, long_stream);
    int64_t pens = at.put("pens", JobState::ready);
    int64_t stopped_at_pen = at.put("pens2", JobState::ready);
    int64_t stopped_paused = at.put("pens3", JobState::ready);
    at.open(args);
    Station& station = at.station();

    // Plotting, then pausing, then stopped.
    ASSERT_TRUE(station.plot(paused_then).ok());
    ASSERT_EQ(at.wait_for(paused_then, JobState::plotting), JobState::plotting);
    expect_refused_but_taken(at, paused_then, JobState::plotting);
    ASSERT_TRUE(station.pause(paused_then).ok());
    ASSERT_EQ(station.job(paused_then)->state, JobState::pausing);
    expect_refused_but_taken(at, paused_then, JobState::pausing);
    ASSERT_TRUE(station.stop(paused_then).ok());
    EXPECT_EQ(at.wait_for(paused_then, JobState::stopped), JobState::stopped);

    ASSERT_TRUE(station.plot(stopped_plotting).ok());
    ASSERT_EQ(at.wait_for(stopped_plotting, JobState::plotting), JobState::plotting);
    ASSERT_TRUE(station.stop(stopped_plotting).ok());
    EXPECT_EQ(at.wait_for(stopped_plotting, JobState::stopped), JobState::stopped);

    // Held for the first pen; paused there; asked for it again; its lines drawn, then the
    // second pen's left out.
    ASSERT_TRUE(station.plot(pens).ok());
    ASSERT_EQ(at.wait_for(pens, JobState::pen_change), JobState::pen_change);
    expect_refused_but_taken(at, pens, JobState::pen_change);
    ASSERT_TRUE(station.stop_here(pens).ok());
    ASSERT_EQ(at.wait_for(pens, JobState::paused), JobState::paused);
    EXPECT_FALSE(station.job(pens)->prompt) << "a paused plot asks for no pen";
    expect_refused_but_taken(at, pens, JobState::paused);
    ASSERT_TRUE(station.resume(pens).ok());
    ASSERT_EQ(at.wait_for(pens, JobState::pen_change), JobState::pen_change);
    EXPECT_EQ(station.job(pens)->prompt->pen, 1) << "the pen is asked for again";
    ASSERT_TRUE(station.pause(pens).ok());
    ASSERT_TRUE(station.carry_on(pens).ok());
    // The pause asked at the pen change holds once the pen is in.
    ASSERT_EQ(at.wait_for(pens, JobState::paused), JobState::paused);
    ASSERT_TRUE(station.resume(pens).ok());
    auto asks_for_pen_2 = [&] {
        Answer<JobView> job = station.job(pens);
        return job.ok() && job->prompt && job->prompt->pen == 2;
    };
    for (int i = 0; i < 500 && !asks_for_pen_2(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(asks_for_pen_2());
    ASSERT_TRUE(station.skip_pen(pens).ok());
    ASSERT_EQ(at.wait_for(pens, JobState::done), JobState::done);
    ASSERT_EQ(station.job(pens)->report->values["skipped_pens"].as_array().size(), 1u);

    ASSERT_TRUE(station.plot(stopped_at_pen).ok());
    ASSERT_EQ(at.wait_for(stopped_at_pen, JobState::pen_change), JobState::pen_change);
    ASSERT_TRUE(station.stop(stopped_at_pen).ok());
    EXPECT_EQ(at.wait_for(stopped_at_pen, JobState::stopped), JobState::stopped);

    ASSERT_TRUE(station.plot(stopped_paused).ok());
    ASSERT_EQ(at.wait_for(stopped_paused, JobState::pen_change), JobState::pen_change);
    ASSERT_TRUE(station.stop_here(stopped_paused).ok());
    ASSERT_EQ(at.wait_for(stopped_paused, JobState::paused), JobState::paused);
    ASSERT_TRUE(station.stop(stopped_paused).ok());
    EXPECT_EQ(at.wait_for(stopped_paused, JobState::stopped), JobState::stopped);
}

constexpr JobState kStates[] = {
    JobState::converting, JobState::ready,       JobState::plotting, JobState::pausing,
    JobState::paused,     JobState::pen_change,  JobState::done,     JobState::stopped,
    JobState::failed,     JobState::interrupted,
};

// The page offers each action in the states its own table names (web/state.mjs): they are
// the ones the station takes it in.
TEST(StationRules, ThePageOffersEachActionInTheStatesTheStationTakesItIn) {
    std::string page = zmf::test::read_file(fs::path(ZMF_STATION_DIR) / "web" / "state.mjs");
    std::size_t begin = page.find("export const kActionStates = ");
    ASSERT_NE(begin, std::string::npos);
    begin = page.find('{', begin);
    std::size_t end = page.find("};", begin);
    ASSERT_NE(end, std::string::npos);
    boost::system::error_code ec;
    boost::json::value table = boost::json::parse(page.substr(begin, end + 1 - begin), ec);
    ASSERT_FALSE(ec) << "the page's table is JSON: " << ec.message();
    ASSERT_TRUE(table.is_object());
    EXPECT_EQ(table.as_object().size(), action_rules().size());
    for (const ActionRule& rule : action_rules()) {
        const boost::json::value* offered = table.as_object().if_contains(rule.name);
        ASSERT_NE(offered, nullptr) << rule.name;
        std::set<std::string> page_states;
        for (const boost::json::value& state : offered->as_array()) {
            page_states.insert(std::string(state.as_string()));
        }
        std::set<std::string> taken;
        for (JobState state : kStates) {
            if (rule.states.has(state)) {
                taken.insert(std::string(name_of(state)));
            }
        }
        EXPECT_EQ(page_states, taken) << rule.name;
    }
}

// The table of the rules' words holds every state.
TEST(StationRules, TheTableOfStatesNamesEachState) {
    EXPECT_EQ(kTaken.size(), std::size(kStates));
    for (const ActionRule& rule : action_rules()) {
        for (JobState state : kStates) {
            EXPECT_EQ(rule.states.has(state), kTaken.at(state).count(rule.action) > 0)
                << rule.name << " in " << name_of(state);
        }
    }
}

}  // namespace
}  // namespace zmf::station
