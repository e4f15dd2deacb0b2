// A station in the process, without a socket, for the tests of its rules: what it told of its
// jobs and plotters, a folder of its own with jobs put in its database before it opens, and
// the refusal each action gets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/station.hpp"

namespace zmf::station::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stream with two pens, each drawing a line.
inline const std::string kTwoPens = "IN;SP1;PD100,100;PU;SP2;PD200,200;PU;SP0;";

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
    explicit InProcess(const std::string& name);
    ~InProcess();
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    fs::path state_dir() const { return dir_ / "state"; }
    fs::path folder_of(int64_t id) const { return state_dir() / "spool" / std::to_string(id); }

    // A job on the plotter in the state, its stream (and figures) kept where it was converted.
    int64_t put(const std::string& plotter, JobState state, const std::string& stream = kTwoPens,
                const std::string& problem = "", JobKind kind = JobKind::svg);

    // Opens the station with the settings of the command line args.
    void open(std::vector<std::string> args, bool endless_work = false);

    Station& station() { return *station_; }

    // The job's state as it shows, once it is the one waited for (or the time is up).
    JobState wait_for(int64_t id, JobState wanted, std::chrono::milliseconds limit = 10s);

    Told told;

  private:
    fs::path dir_;
    std::unique_ptr<Station> station_;
};

// The refusal an action on the job gets, or none where it is taken.
std::optional<Refusal> refusal_of(Station& station, JobAction action, int64_t id);

}  // namespace zmf::station::test
