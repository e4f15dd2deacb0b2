// The API's JSON of what the station shows: a job, a plotter, a list of them, a plot's
// progress; and the station's events, written so into the event log for the event stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "send/sender.hpp"
#include "station/event_log.hpp"
#include "station/views.hpp"

namespace zmf::station {

// A job: its row, its state as it shows, the live figures of its plot, the pen a pen change
// asks for, its figures once converted, and its problem in the station's words and as a code
// with values for the page to word (or, for a plot that drew all, its report).
std::string job_json(const JobView& job);
// A plotter: its name, URI and state, the job it plots, its pens, another program that plots
// on its port, what its last probe learnt.
std::string plotter_json(const PlotterView& plotter);
std::string progress_json(int64_t id, const send::PlotProgress& progress);
// A job that is gone: {"id": id, "deleted": true}.
std::string removed_json(int64_t id);

std::string list_json(const std::vector<JobView>& jobs);
std::string list_json(const std::vector<PlotterView>& plotters);

// The station's changes as the event stream's events ("job", "plotter", "progress").
class EventJson final : public StationEvents {
  public:
    explicit EventJson(EventLog& log) : log_(log) {}
    void job_changed(const JobView& job) override;
    void job_removed(int64_t id) override;
    void plotter_changed(const PlotterView& plotter) override;
    void progress(int64_t id, const send::PlotProgress& progress) override;

  private:
    EventLog& log_;
};

}  // namespace zmf::station
