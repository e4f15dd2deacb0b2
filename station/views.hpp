// What the station shows of its jobs and plotters, as values: a job's row with what the
// station knows beside it (the live figures of its plot, the pen a pen change asks for, the
// problem or report it keeps), a plotter with what it is doing; and the listener the station
// tells each change, as it happens. The HTTP layer makes the API's JSON of them
// (api_json.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "send/sender.hpp"
#include "station/config.hpp"
#include "station/job_store.hpp"
#include "station/problems.hpp"

namespace zmf::station {

// A pen whose lines a plot left out, with its colour's name.
struct SkippedPen {
    int pen = 0;
    std::string colour;
};

struct JobView {
    JobRecord record;  // the row as the database has it
    // The state the job shows: the row's, or the one the database could not be told.
    JobState state = JobState::converting;
    int pen = 0;  // the pen in hand while it plots; the pen asked for at a pen change
    // A pen change waiting for its answer: the pen to put in, whether its lines may be left
    // out, and its colour's name (where the job's plotter is set up).
    struct Prompt {
        int pen = 0;
        bool skippable = false;
        std::optional<std::string> colour;
    };
    std::optional<Prompt> prompt;
    std::vector<SkippedPen> skipped_pens;  // by this plot, where its plotter is set up
    // The share of the plotting time drawn and the time left: live while it plots, from its
    // journal while it is interrupted.
    struct Figures {
        double remaining_seconds = 0;
        double percent = 0;
    };
    std::optional<Figures> figures;
    std::optional<Problem> problem;  // what went wrong
    std::optional<Problem> report;   // how a plot that drew all went
};

enum class PlotterState { idle, busy, probing, plotting, pausing, paused, pen_change };
std::string_view name_of(PlotterState state);

struct PlotterView {
    PlotterConfig config;
    PlotterState state = PlotterState::idle;
    int64_t job = 0;                           // the job it plots, or 0
    std::string busy_with;                     // busy: the other program that plots on its port
    std::optional<send::ProbeAnswers> probed;  // what its last probe learnt
};

// Where the station tells each change as it happens (the HTTP layer's event stream). It is
// told under the station's lock, and must not call the station back.
class StationEvents {
  public:
    virtual ~StationEvents() = default;
    virtual void job_changed(const JobView& job) = 0;
    virtual void job_removed(int64_t id) = 0;
    virtual void plotter_changed(const PlotterView& plotter) = 0;
    virtual void progress(int64_t id, const send::PlotProgress& progress) = 0;
};

}  // namespace zmf::station
