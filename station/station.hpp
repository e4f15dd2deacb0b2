// The plot station: its plotters, its jobs and their files, the conversions and the plots
// that run on threads of their own, and the events of every change. The HTTP layer calls it
// and sends what it answers.
#pragma once

#include <atomic>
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

#include "send/run.hpp"
#include "station/config.hpp"
#include "station/event_log.hpp"
#include "station/job_store.hpp"
#include "station/job_work.hpp"
#include "station/state_folder.hpp"
#include "translator/settings.hpp"

namespace rdgl::station {

// An answer for the HTTP layer: its status and its JSON body.
struct Reply {
    int status = 200;
    std::string body;
};

// An answer with a status other than 200 and {"error": message}.
Reply error_reply(int status, std::string_view message);
// The same with a code for the page to word in its language ({"error", "code"}).
Reply coded_reply(int status, std::string_view message, std::string_view code);

// The job's state once its plot has ended as the sender says: a station being closed leaves
// a stopped plot interrupted, to be resumed; a plot that could not take its port is as it was
// before (ready, or interrupted for a resume).
JobState state_after(send::Ending ending, bool closing, bool resume);

class Station {
  public:
    // Opens the state folder (made where missing), its database and its spool. Nothing, with
    // why, when any of them cannot be used.
    static std::unique_ptr<Station> open(const StationConfig& config, std::string& error);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    // Stops every plot at its next instruction and waits for the threads.
    ~Station();

    Reply plotters();
    // Asks an idle plotter who it is and how large its buffer is (as rdglsend --probe does);
    // the answers stay with the plotter.
    Reply probe(std::string_view plotter);

    // A new job from an upload: a complete file that the job takes over. The options are
    // checked first: a wrong one, or an unknown plotter, leaves no job and no file.
    Reply add_job(std::string_view plotter, std::string_view name,
                  const std::vector<std::pair<std::string, std::string>>& options,
                  const std::string& upload);
    // Why an upload for the plotter with these options would be refused, before its body is
    // read; nothing when it may come.
    std::optional<Reply> check_upload(
        std::string_view plotter, const std::vector<std::pair<std::string, std::string>>& options);
    // A probe running when the station closes ends at its next question.
    void stop_probes();
    Reply jobs();
    Reply job(int64_t id);
    // The path of a job's stream ("stream.rd") or picture ("preview.svg"), where it is there.
    std::optional<std::string> job_file(int64_t id, std::string_view file);
    // The job's picture as a PDF or a PNG ("picture.pdf", "picture.png"), drawn from its
    // stream with its plotter's pens the first time it is asked for, once, by the lane with
    // the whole job memory (a PNG of at most about 16 megapixels, the drawing scaled down to
    // fit), and kept in the job's folder. A request waits a while for the
    // drawing, then is told that it is still being drawn.
    struct Picture {
        enum class State { ready, drawing, none, failed } state = State::none;
        std::string path;  // ready
        std::string why;   // failed
    };
    Picture job_picture(int64_t id, std::string_view file);
    static constexpr std::chrono::seconds kPictureWait{10};

    Reply plot(int64_t id);      // a ready job, from its start
    Reply pause(int64_t id);     // a plotting job, at its next instruction, the pen lifted
    Reply resume(int64_t id);    // a paused job, or an interrupted or stopped one from its journal
    Reply carry_on(int64_t id);  // a job waiting for a pen: the pen is in
    // A job waiting for a pen: that pen's lines are left out (where the job's answer offers
    // it, prompt_skippable), and the plot goes on.
    Reply skip_pen(int64_t id);
    // A job waiting for a pen: paused there, before the pen is put in; Resume asks for it
    // again.
    Reply stop_here(int64_t id);
    // A finished, stopped or interrupted job: ready again; a job whose conversion failed
    // (for want of space, say): converted again.
    Reply restart(int64_t id);
    // An optimised job that is not plotting, or one whose optimisation failed for want of
    // memory: its stream as converted takes the optimised one's place (converted again, the
    // picture and figures of that stream).
    Reply as_written(int64_t id);
    // An SVG job that is not plotting, converted again with its colours set to pens as map
    // says (COLOUR=PEN,...; pen 0 leaves a colour out), over the plotter's nearest pens.
    Reply set_pen_map(int64_t id, std::string_view map);
    Reply stop(int64_t id);
    Reply move(int64_t id, int64_t position);
    Reply remove(int64_t id);

    // A fresh name in the spool for an upload on its way in.
    std::string incoming_name();
    uint64_t max_upload() const { return config_.max_upload; }
    uint64_t job_memory() const { return config_.job_memory; }
    EventLog& events() { return events_; }

  private:
    struct Plotter;
    Station(StationConfig config, StateFolder folder, JobStore store, std::string spool,
            const std::vector<int64_t>& interrupted_now);

    std::string job_folder(int64_t id) const;
    std::string job_json(const JobRecord& job);
    std::string plotter_json(const Plotter& plotter);
    // A plotter's state while it has job id: plotting, pausing, paused or pen-change.
    std::string_view plotter_state_with(int64_t id);
    void publish_job(int64_t id);
    // Records a job's new state; where the state folder cannot be written, the job shows it
    // in that state with why, until a write succeeds.
    void save_state(int64_t id, JobState state, const std::string& error = "");
    // The job's answer as its row now stands; 500 where the row cannot be read.
    Reply job_reply(int64_t id, int status = 200);
    void note_unsaved(int64_t id, JobState state, const std::string& error);
    struct Conversion {
        int64_t id;
        JobKind kind;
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
    // What the job's journal says after a stop that left the job interrupted: the bytes
    // drawn, and the share of the time and the time left from there.
    void take_journal_figures(int64_t id, bool stopped_now);
    Reply start_plot(int64_t id, bool resume);
    // What a held plot is told as it goes on: at a pen change, the pen is in, its lines are
    // left out, or the plot is paused there.
    enum class PenChoice { put_in, skip, stop_here };
    Reply release(int64_t id, JobState held, PenChoice choice = PenChoice::put_in);
    friend class PlotHold;
    void run_plot(Plotter& plotter, int64_t id, bool resume);
    send::SendRequest plot_request(const Plotter& plotter, int64_t id, bool resume) const;
    // A plot's progress taken from the sender: kept for the job's answers, published, and
    // every fourth time written to the database.
    void keep_progress(int64_t id, const send::PlotProgress& p, int& ticks, bool& unsaved);
    // The plot has ended: its last progress and its ending recorded, the plotter free.
    void end_plot(Plotter& plotter, int64_t id, bool resume, const send::SendOutcome& outcome,
                  const send::PlotProgress& last);
    Plotter* plotter_named(std::string_view name);

    StationConfig config_;
    StateFolder folder_;  // held for the station's whole life
    std::string spool_;
    EventLog events_;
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
        std::string error;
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

}  // namespace rdgl::station
