// The plot station: its plotters, its jobs and their files, the conversions and the plots
// that run on threads of their own, and the events of every change. Each action answers in
// the station's own terms: a job or a plotter as it shows, a list of them, or the refusal
// with its reason. The HTTP layer calls it and makes its answers of what it says.
//
// The parts: station.cpp opens the station and runs the conversions and pictures in their
// lanes; station_views.cpp shows jobs and plotters and tells their changes; station_jobs.cpp
// takes uploads and changes jobs; station_plots.cpp probes, plots, holds and stops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "io/result.hpp"
#include "send/run.hpp"
#include "station/config.hpp"
#include "station/job_actions.hpp"
#include "station/job_store.hpp"
#include "station/job_work.hpp"
#include "station/refusal.hpp"
#include "station/state_folder.hpp"
#include "station/views.hpp"

namespace zmf::station {

class Station {
  public:
    // Opens the state folder (made where missing), its database and its spool; every change
    // is told to events, which must outlive the station.
    static zmf::io::Result<std::unique_ptr<Station>> open(const StationConfig& config,
                                                          StationEvents& events);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    // Stops every plot at its next instruction and waits for the threads.
    ~Station();

    std::vector<PlotterView> plotters();
    // Asks an idle plotter who it is and how large its buffer is (as rdglsend --probe does);
    // the answers stay with the plotter.
    Answer<PlotterView> probe(std::string_view plotter);
    // A probe running when the station closes ends at its next question.
    void stop_probes();

    using Options = std::vector<std::pair<std::string, std::string>>;
    // Why an upload for the plotter with these options would be refused, before its body is
    // read; nothing when it may come.
    std::optional<Refusal> check_upload(std::string_view plotter, const Options& options);
    // A new job from an upload: a complete file that the job takes over. The options are
    // checked first: a wrong one, or an unknown plotter, leaves no job and no file.
    Answer<JobView> add_job(std::string_view plotter, std::string_view name, const Options& options,
                            const std::string& upload);
    Answer<std::vector<JobView>> jobs();
    Answer<JobView> job(int64_t id);
    // The path of a job's stream ("stream.rd", "written.rd") or picture ("preview.svg").
    Answer<std::string> job_file(int64_t id, std::string_view file);
    // The path of the job's picture as a PDF or a PNG ("picture.pdf", "picture.png"), drawn
    // from its stream with its plotter's pens the first time it is asked for, once, by the
    // lane with the whole job memory (a PNG of at most about 16 megapixels, the drawing
    // scaled down to fit), and kept in the job's folder. A request waits a while for the
    // drawing, then is told that it is still being drawn.
    Answer<std::string> job_picture(int64_t id, std::string_view file);
    static constexpr std::chrono::seconds kPictureWait{10};

    Answer<JobView> plot(int64_t id);   // a ready job, from its start
    Answer<JobView> pause(int64_t id);  // a plotting job, at its next instruction, the pen lifted
    Answer<JobView> resume(
        int64_t id);  // a paused job, or an interrupted or stopped one from its journal
    Answer<JobView> carry_on(int64_t id);  // a job waiting for a pen: the pen is in
    // A job waiting for a pen: that pen's lines are left out (where the job's answer offers
    // it, prompt_skippable), and the plot goes on.
    Answer<JobView> skip_pen(int64_t id);
    // A job waiting for a pen: paused there, before the pen is put in; Resume asks for it
    // again.
    Answer<JobView> stop_here(int64_t id);
    // A finished, stopped or interrupted job: ready again; a job whose conversion failed
    // (for want of space, say): converted again.
    Answer<JobView> restart(int64_t id);
    // An optimised job that is not plotting, or one whose optimisation failed for want of
    // memory: its stream as converted takes the optimised one's place (converted again, the
    // picture and figures of that stream).
    Answer<JobView> as_written(int64_t id);
    // An SVG job that is not plotting, converted again with its colours set to pens as map
    // says (COLOUR=PEN,...; pen 0 leaves a colour out), over the plotter's nearest pens.
    Answer<JobView> set_pen_map(int64_t id, std::string_view map);
    Answer<JobView> stop(int64_t id);
    Answer<JobView> move(int64_t id, int64_t position);
    // The job and its files gone: its id.
    Answer<int64_t> remove(int64_t id);

    // A fresh name in the spool for an upload on its way in.
    std::string incoming_name();
    uint64_t max_upload() const { return config_.max_upload; }
    uint64_t job_memory() const { return config_.job_memory; }

  private:
    // A plot's stop flag: asked for by someone, or by the station closing, which leaves the
    // job to be resumed.
    static constexpr int kAskedToStop = 1;
    static constexpr int kClosing = 2;
    // What a held plot is told as it goes on: at a pen change, the pen is in, its lines are
    // left out, or the plot is paused there.
    enum class PenChoice { put_in, skip, stop_here };
    struct Plotter {
        PlotterConfig config;
        int64_t job = 0;  // the job plotting, or 0
        std::atomic<int> stop{0};
        std::atomic<bool> pause{false};
        bool probing = false;
        std::optional<send::ProbeAnswers> probed;  // what the last probe learnt
        bool released = false;                 // a held plot may go on (under the station's mutex)
        PenChoice choice = PenChoice::put_in;  // how, at a pen change
        std::condition_variable held;
        std::thread worker;
    };
    Station(StationConfig config, StateFolder folder, JobStore store, std::string spool,
            StationEvents& events, const std::vector<int64_t>& interrupted_now);

    // Under the lock: the job, where it is there and its state allows the action (an SVG
    // job's alone where the action is for them), then what the action makes of it.
    template <typename Action>
    auto with_job(int64_t id, JobAction asked, Action action)
        -> decltype(action(std::declval<JobRecord&>())) {
        std::lock_guard lock(mutex_);
        Answer<JobRecord> job = job_record(id);
        if (!job.ok()) {
            return job.refusal();
        }
        const ActionRule& rule = rule_of(asked);
        if (rule.svg_only && job->kind != JobKind::svg) {
            return refused::NotSvg{id};
        }
        if (!rule.states.has(job->state)) {
            return refused::WrongState{id, job->state, asked};
        }
        return action(job.value());
    }

    // The job's row, under the lock.
    Answer<JobRecord> job_record(int64_t id);
    std::string job_folder(int64_t id) const;
    Plotter* plotter_named(std::string_view name);

    // ---- Views and events (station_views.cpp), under the lock ----
    JobView view_of(const JobRecord& job);
    PlotterView view_of(const Plotter& plotter);
    // A plotter's state while it has job id: plotting, pausing, paused or pen-change.
    PlotterState plotter_state_with(int64_t id);
    // The job's view as its row now stands.
    Answer<JobView> job_now(int64_t id);
    void publish_job(int64_t id);
    void publish_plotter(const Plotter& plotter);
    // Records a job's new state; where the state folder cannot be written, the job shows it
    // in that state with why, until a write succeeds.
    void save_state(int64_t id, JobState state, const std::string& kept = "");
    void note_unsaved(int64_t id, JobState state, const std::string& kept,
                      const zmf::io::Status& why);

    // ---- The lanes of conversions and pictures (station.cpp) ----
    struct Conversion {
        int64_t id = 0;
        JobKind kind = JobKind::metafile;
        zmf::requests::Pairs options;  // the job's, checked when it was made
        preview::NamedPens pens;       // the plotter's pens
        bool as_written = false;       // the stream as converted, never optimised
    };
    struct PictureOrder {
        std::string path;  // the picture's file
        PictureWork work;
    };
    using Work = std::variant<Conversion, PictureOrder>;
    // The work of jobs, in the order it came, done by a thread of its own, one work at a
    // time, each in a process of its own under the lane's share of the memory ceiling. The
    // small lane takes the small uploads with a quarter of it, and a small conversion that
    // needs more goes on to the large lane, which takes the large ones and the pictures with
    // all of it: a long conversion holds up no small one, and at most one large one runs at
    // a time.
    struct Lane {
        bool large = false;
        uint64_t ceiling = 0;
        std::deque<Work> work;
        std::thread thread;
    };
    void work_in_turn(Lane& lane);
    void convert(const Conversion& conversion, Lane& lane);
    void draw(const PictureOrder& order, Lane& lane);
    // Queues a job's conversion in the lane its upload's size asks for (under the lock).
    void queue_conversion(const JobRecord& job);
    // Queues the picture's drawing first in the large lane (under the lock).
    void queue_picture(const JobRecord& job, const std::string& path, std::string_view file);
    // What the job's journal says after a stop that left the job interrupted: the bytes
    // drawn, and the share of the time and the time left from there.
    void take_journal_figures(int64_t id, bool stopped_now);

    // ---- Jobs (station_jobs.cpp) ----
    Options with_defaults(const Plotter& plotter, const Options& options) const;
    Answer<JobView> keep_upload(JobRecord job, const std::string& upload);
    // A job's stream changes: it is converted again (its progress, journal and pictures
    // gone); where the state folder cannot be written, nothing changes.
    Answer<JobView> convert_again(JobRecord& job);

    // ---- Plots (station_plots.cpp) ----
    friend class PlotHold;
    Answer<JobView> start_plot(int64_t id, bool resume);
    // Why the plotter cannot take the job's plot now, or nothing (under the lock).
    std::optional<Refusal> plotter_refusal(Plotter* plotter, const JobRecord& job);
    Answer<JobView> release(int64_t id, JobAction asked, JobState held,
                            PenChoice choice = PenChoice::put_in);
    void run_plot(Plotter& plotter, int64_t id, bool resume);
    send::SendRequest plot_request(const Plotter& plotter, int64_t id, bool resume) const;
    // A plot's progress taken from the sender: kept for the job's answers, published, and
    // every fourth time written to the database.
    void keep_progress(int64_t id, const send::PlotProgress& p, int& ticks, bool& unsaved);
    // The plot has ended: its last progress and its ending recorded, the plotter free.
    void end_plot(Plotter& plotter, int64_t id, bool resume, const send::SendOutcome& outcome,
                  const send::PlotProgress& last);

    StationConfig config_;
    StateFolder folder_;  // held for the station's whole life
    std::string spool_;
    StationEvents& events_;
    std::mutex mutex_;  // guards the store, the plotters' state and the live figures
    JobStore store_;
    std::vector<std::unique_ptr<Plotter>> plotters_;
    struct Live {
        int pen = 0;                    // the pen in hand
        int asked_pen = 0;              // the pen a pen change waits for
        bool skippable = false;         // whether that pen's lines may be left out
        std::vector<int> skipped_pens;  // the pens whose lines this plot left out
        double remaining_seconds = 0;
        double percent = 0;  // of the plotting time drawn
    };
    std::map<int64_t, Live> live_;
    // The share drawn and the time left of interrupted jobs, as their journals give them.
    std::map<int64_t, Live> stopped_;
    struct Unsaved {
        JobState state;
        std::string kept;  // the problem it shows
    };
    std::map<int64_t, Unsaved> unsaved_;  // what the database could not be told
    Lane small_lane_;
    Lane large_lane_;
    std::condition_variable work_waiting_;
    bool closing_ = false;
    std::atomic<bool> cancel_work_{false};  // the station closes: work in progress ends
    struct PictureState {
        bool drawing = false;
        std::string failed;  // why the last drawing failed
    };
    std::map<std::string, PictureState> pictures_;  // by the picture's path
    std::condition_variable picture_drawn_;
    std::atomic<uint64_t> incoming_{0};
};

}  // namespace zmf::station
