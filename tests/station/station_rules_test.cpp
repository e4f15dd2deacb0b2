// The station's rules in the process, without a socket: which actions each state of a job
// takes and which it refuses, and each refusal with its reason and its values, on simulated
// plotters on pseudo-terminals and jobs put in the station's database before it opens.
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

namespace rdgl::station {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zmf::test::PlotterSetup;
using zmf::test::SimulatedPlotter;

// A stream with two pens, each drawing a line.
const std::string kTwoPens = "IN;SP1;PD100,100;PU;SP2;PD200,200;PU;SP0;";

// What the station told of its jobs, as it told it.
class Told final : public StationEvents {
  public:
    void job_changed(const JobView& job) override {
        std::lock_guard lock(mutex_);
        states_.emplace_back(job.record.id, job.state);
    }
    void job_removed(int64_t id) override {
        std::lock_guard lock(mutex_);
        removed_.push_back(id);
    }
    void plotter_changed(const PlotterView& plotter) override {
        std::lock_guard lock(mutex_);
        plotters_.emplace_back(plotter.config.name, plotter.state);
    }
    void progress(int64_t, const send::PlotProgress&) override {}

    // The states told of the job, in order, each change once.
    std::vector<JobState> states_of(int64_t id) {
        std::lock_guard lock(mutex_);
        std::vector<JobState> states;
        for (const auto& [job, state] : states_) {
            if (job == id && (states.empty() || states.back() != state)) {
                states.push_back(state);
            }
        }
        return states;
    }
    std::vector<int64_t> removed() {
        std::lock_guard lock(mutex_);
        return removed_;
    }
    // The plotter's states told, in order, each change once.
    std::vector<PlotterState> plotter_states(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<PlotterState> states;
        for (const auto& [plotter, state] : plotters_) {
            if (plotter == name && (states.empty() || states.back() != state)) {
                states.push_back(state);
            }
        }
        return states;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, JobState>> states_;
    std::vector<int64_t> removed_;
    std::vector<std::pair<std::string, PlotterState>> plotters_;
};

// A station in a folder of its own, its jobs put in its database before it opens; a job's
// work is done by the station's program, or by one that takes it and never ends (where jobs
// are to stay converting).
class InProcess {
  public:
    explicit InProcess(const std::string& name) : dir_(zmf::test::scratch_dir(name)) {
        fs::create_directories(state_dir());
    }
    ~InProcess() {
        station_.reset();
        zmf::test::remove_scratch_dir(dir_);
    }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    fs::path state_dir() const { return dir_ / "state"; }
    fs::path folder_of(int64_t id) const { return state_dir() / "spool" / std::to_string(id); }

    // A job on the plotter in the state, its stream (and figures) kept where it was converted.
    int64_t put(const std::string& plotter, JobState state, const std::string& stream = kTwoPens,
                const std::string& problem = "", JobKind kind = JobKind::svg) {
        zmf::Result<JobStore> store = JobStore::open((state_dir() / "station.db").string());
        EXPECT_TRUE(store.ok()) << store.message();
        JobRecord job;
        job.name = "job.rd";
        job.plotter = plotter;
        job.kind = kind;
        job.state = JobState::converting;
        zmf::Result<int64_t> id = store->add(job);
        EXPECT_TRUE(id.ok()) << id.message();
        if (state != JobState::converting) {
            fs::create_directories(folder_of(id.value()));
            zmf::test::write_file(folder_of(id.value()) / "stream.rd", stream);
            EXPECT_TRUE(store
                            ->set_converted(id.value(), static_cast<int64_t>(stream.size()),
                                            R"({"seconds":1})")
                            .ok());
            EXPECT_TRUE(store->set_state(id.value(), state, problem).ok());
        }
        return id.value();
    }

    // Opens the station with the settings of the command line args.
    void open(std::vector<std::string> args, bool endless_work = false) {
        StationConfig config;
        args.insert(args.end(), {"--state", state_dir().string(), "--config", "/dev/null",
                                 "--job-memory", "256M"});
        std::vector<std::string_view> words(args.begin(), args.end());
        zmf::Status read = read_station_config(words, config);
        ASSERT_TRUE(read.ok()) << read.message();
        config.worker_program = RDGLD_BINARY;
        if (endless_work) {
            config.worker_program = (dir_ / "endless").string();
            zmf::test::write_file(config.worker_program, "#!/bin/sh\nexec sleep 600\n");
            chmod(config.worker_program.c_str(), 0755);
        }
        zmf::Result<std::unique_ptr<Station>> opened = Station::open(config, told);
        ASSERT_TRUE(opened.ok()) << opened.message();
        station_ = std::move(opened.value());
    }

    Station& station() { return *station_; }

    // The job's state as it shows, once it is the one waited for (or the time is up).
    JobState wait_for(int64_t id, JobState wanted, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        JobState now = JobState::failed;
        while (std::chrono::steady_clock::now() < deadline) {
            Answer<JobView> job = station_->job(id);
            now = job.ok() ? job->state : JobState::failed;
            if (now == wanted) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return now;
    }

    Told told;

  private:
    fs::path dir_;
    std::unique_ptr<Station> station_;
};

// The refusal an action on the job gets, or none where it is taken.
std::optional<Refusal> refusal_of(Station& station, JobAction action, int64_t id) {
    auto refusal = [](const auto& answer) -> std::optional<Refusal> {
        return answer.ok() ? std::nullopt : std::optional<Refusal>(answer.refusal());
    };
    switch (action) {
        case JobAction::plot:
            return refusal(station.plot(id));
        case JobAction::pause:
            return refusal(station.pause(id));
        case JobAction::resume:
            return refusal(station.resume(id));
        case JobAction::carry_on:
            return refusal(station.carry_on(id));
        case JobAction::skip_pen:
            return refusal(station.skip_pen(id));
        case JobAction::stop_here:
            return refusal(station.stop_here(id));
        case JobAction::restart:
            return refusal(station.restart(id));
        case JobAction::as_written:
            return refusal(station.as_written(id));
        case JobAction::pen_map:
            return refusal(station.set_pen_map(id, "#000000=1"));
        case JobAction::stop:
            return refusal(station.stop(id));
        case JobAction::remove:
            return refusal(station.remove(id));
    }
    return std::nullopt;
}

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
        zmf::Result<Database> db = Database::open((at.state_dir() / "station.db").string());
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
}  // namespace rdgl::station
