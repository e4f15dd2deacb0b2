// The plot station.
#include "station/station.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "driver/messages.hpp"
#include "driver/run.hpp"
#include "io/character_device.hpp"
#include "io/durable_file.hpp"
#include "io/message_sink.hpp"
#include "io/temporary_file.hpp"
#include "optimise/optimiser.hpp"
#include "preview/run.hpp"
#include "requests/job_options.hpp"
#include "requests/pairs.hpp"
#include "send/journal.hpp"
#include "send/model.hpp"
#include "send/pen_colours.hpp"
#include "send/run.hpp"
#include "send/stream.hpp"
#include "station/job_worker.hpp"
#include "station/option_faults.hpp"
#include "station/pen_colours.hpp"
#include "station/problems.hpp"
#include "station/svg_jobs.hpp"
#include "station/thread_priority.hpp"
#include "station/upload_content.hpp"
#include "units/plotter_units.hpp"

namespace rdgl::station {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Messages of a run that the station does not show as they come: the run's result carries
// the one that matters.
class Unshown final : public zmf::MessageSink {
  public:
    void say(zmf::Severity, std::string_view) override {}
};

// A plot's progress as its event's data.
std::string progress_json(int64_t id, const send::PlotProgress& p) {
    json::object figures;
    figures["id"] = id;
    figures["sent"] = p.sent;
    figures["drawn"] = p.drawn;
    figures["total"] = p.total;
    figures["percent"] = p.percent;
    figures["pen"] = p.pen;
    figures["remaining_seconds"] = p.remaining_seconds;
    return json::serialize(figures);
}

// The pens whose lines a plot left out, each with its colour: [{"pen": 3, "colour": "green"}].
json::array skipped_json(const PlotterConfig& plotter, const std::vector<int>& pens) {
    json::array out;
    for (int pen : pens) {
        out.push_back(json::object{{"pen", pen}, {"colour", pen_colour_name(plotter, pen)}});
    }
    return out;
}

// What a plot that ended well says: how much was drawn and how long it took, as values for
// the page ("all_drawn", its seconds, where a resumed plot went on, the pens left out) and in
// words for the API's message ("all drawn, 7 min 40 s").
Problem plot_report(const send::PlotSummary& summary, const PlotterConfig& plotter) {
    json::object values;
    values["seconds"] = summary.seconds;
    values["held_seconds"] = summary.held_seconds;
    if (!summary.skipped_pens.empty()) {
        values["skipped_pens"] = skipped_json(plotter, summary.skipped_pens);
    }
    if (summary.resumed_at_percent) {
        values["resumed_at_percent"] = *summary.resumed_at_percent;
    }
    std::string message = send::done_words(summary, plotter.pens.named_colours);
    return {"all_drawn", std::move(values), message};
}

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

json::object options_object(const zmf::requests::Pairs& options) {
    json::object out;
    for (const auto& [name, value] : options) {
        out[name] = value;
    }
    return out;
}

// Why an interrupted job in folder cannot go on from where its journal says the plotter had
// drawn (an instruction before that point whose effect a resume cannot restore), or empty
// where it can or where the sender is left to say what is wrong.
std::string resume_refusal(const std::string& folder) {
    std::optional<send::JournalEntry> entry = send::read_journal(folder + "/journal");
    if (!entry || entry->drawn == 0) {
        return "";
    }
    send::StreamFile stream;
    zmf::Status opened = send::open_stream(folder + "/stream.rd", stream);
    std::string refusal;
    if (opened.ok() && stream.size == entry->stream_size && stream.hash == entry->stream_hash &&
        entry->drawn < stream.size) {
        send::ResumePoint point = send::resume_point(stream, entry->drawn);
        if (!point.unfollowed.empty()) {
            refusal = "uses the instruction " + point.unfollowed +
                      ", whose effect on the plotter a resume cannot restore; start it again "
                      "on a fresh sheet";
        }
    }
    send::close_stream(stream);
    return refusal;
}

// Why another program's plot on the port stops this one, or empty when the port is free (or
// fails otherwise, which the plot itself reports).
std::string port_in_use(const std::string& path) {
    send::Port port;
    zmf::Status opened = send::open_port(path, port, send::DevicePolicy::plotter_port_only, 0);
    send::close_port(port);
    if (opened.fault() != zmf::Fault::busy) {
        return "";
    }
    std::string error = opened.message();
    constexpr std::string_view kProgram = "rdglsend: ";
    if (error.rfind(kProgram, 0) == 0) {
        error.erase(0, kProgram.size());
    }
    return without_line_end(error);
}

}  // namespace

Reply error_reply(int status, std::string_view message) {
    json::object body;
    body["error"] = message;
    return {status, json::serialize(body)};
}

Reply coded_reply(int status, std::string_view message, std::string_view code) {
    json::object body;
    body["error"] = message;
    body["code"] = code;
    return {status, json::serialize(body)};
}

namespace {

// A refusal with a code and its values for the page to word: {"error", "code", values...}.
Reply error_reply(int status, std::string_view message, std::string_view code,
                  json::object values) {
    values["error"] = message;
    values["code"] = code;
    return {status, json::serialize(values)};
}

// The refused job options, each with what it takes, for the page to word.
Reply option_refusal(const zmf::requests::CheckedJobOptions& checked) {
    return error_reply(400, zmf::requests::faults_message(checked.faults), "option_refused",
                       option_faults_json(checked.faults));
}

Reply no_job(int64_t id) {
    return error_reply(404, "no job " + std::to_string(id), "no_job", {});
}

// A job whose state does not allow what was asked: "job 3 is plotting, not paused".
Reply state_refusal(int64_t id, JobState state, const std::string& rest) {
    json::object values;
    values["state"] = name_of(state);
    return error_reply(409,
                       "job " + std::to_string(id) + " is " + std::string(name_of(state)) + rest,
                       "job_state", std::move(values));
}

Reply plotter_refusal(int status, const std::string& plotter, const std::string& message,
                      std::string_view code) {
    json::object values;
    values["plotter"] = plotter;
    return error_reply(status, message, code, std::move(values));
}

}  // namespace

namespace {

// A plot's stop flag: asked for by someone, or by the station closing, which leaves the job
// to be resumed.
constexpr int kAskedToStop = 1;
constexpr int kClosing = 2;

}  // namespace

struct Station::Plotter {
    PlotterConfig config;
    int64_t job = 0;  // the job plotting, or 0
    std::atomic<int> stop{0};
    std::atomic<bool> pause{false};
    bool probing = false;
    std::optional<send::ProbeAnswers> probed;  // what the last probe learnt
    bool released = false;                     // a held plot may go on (under the station's mutex)
    Station::PenChoice choice = Station::PenChoice::put_in;  // how, at a pen change
    std::condition_variable held;
    std::thread worker;
};

// A plot's holds, for the sending engine: the job waits paused or for a pen, and the plot
// goes on when someone says so (or ends, when someone stops it).
class PlotHold final : public send::PlotControl {
  public:
    PlotHold(Station& station, Station::Plotter& plotter, int64_t id)
        : station_(station), plotter_(plotter), id_(id) {}
    bool pause_requested() override { return plotter_.pause.load(); }
    bool holds_for_pens() override { return plotter_.config.pen_changes; }
    bool hold(send::Hold why, int pen) override {
        std::unique_lock lock(station_.mutex_);
        plotter_.released = false;
        station_.save_state(id_,
                            why == send::Hold::paused ? JobState::paused : JobState::pen_change);
        station_.live_[id_].asked_pen = pen;
        station_.publish_job(id_);
        while (!plotter_.released && plotter_.stop == 0) {
            plotter_.held.wait_for(lock, std::chrono::milliseconds(200));
        }
        if (why == send::Hold::paused) {
            plotter_.pause = false;  // a pause asked during a pen change holds after it
        }
        if (plotter_.stop != 0) {
            return false;
        }
        station_.save_state(id_, JobState::plotting);
        station_.publish_job(id_);
        return true;
    }
    bool offers_skip() const override { return true; }
    // A pen change waits for an answer: the pen is in, its lines are to be left out, or the
    // plot is to pause there (Stop here), when Resume asks for the pen again.
    send::PenAnswer pen_wanted(const send::PenWanted& wanted) override {
        std::unique_lock lock(station_.mutex_);
        JobState waiting = JobState::pen_change;
        while (true) {
            plotter_.released = false;
            plotter_.choice = Station::PenChoice::put_in;
            station_.save_state(id_, waiting);
            Station::Live& live = station_.live_[id_];
            live.asked_pen = wanted.pen;
            live.skippable = wanted.skippable;
            station_.publish_job(id_);
            while (!plotter_.released && plotter_.stop == 0) {
                plotter_.held.wait_for(lock, std::chrono::milliseconds(200));
            }
            if (plotter_.stop != 0) {
                return send::PenAnswer::stop;
            }
            if (waiting == JobState::paused) {
                plotter_.pause = false;
                waiting = JobState::pen_change;
            } else if (plotter_.choice == Station::PenChoice::stop_here) {
                waiting = JobState::paused;
            } else {
                break;
            }
        }
        bool skip = plotter_.choice == Station::PenChoice::skip && wanted.skippable;
        if (skip) {
            station_.live_[id_].skipped_pens.push_back(wanted.pen);
        }
        station_.save_state(id_, JobState::plotting);
        station_.publish_job(id_);
        return skip ? send::PenAnswer::skip : send::PenAnswer::put_in;
    }

  private:
    Station& station_;
    Station::Plotter& plotter_;
    int64_t id_;
};

Station::Station(StationConfig config, StateFolder folder, JobStore store, std::string spool,
                 const std::vector<int64_t>& interrupted_now)
    : config_(std::move(config)),
      folder_(std::move(folder)),
      spool_(std::move(spool)),
      store_(std::move(store)) {
    for (const PlotterConfig& p : config_.plotters) {
        auto plotter = std::make_unique<Plotter>();
        plotter->config = p;
        plotters_.push_back(std::move(plotter));
    }
    // The station itself (with two password checks of 64 MiB at once), the large lane's work
    // and the small lane's all fit in twice the job memory, the service's limit.
    small_lane_.ceiling = config_.job_memory / 4;
    large_lane_.large = true;
    large_lane_.ceiling = config_.job_memory;
    {
        std::lock_guard lock(mutex_);
        for (const JobRecord& job : store_.jobs()) {
            if (job.state == JobState::converting) {
                // Cut by the station's stop: converted again (or optimised again from the
                // stream as converted).
                queue_conversion(job);
            } else if (job.state == JobState::interrupted) {
                bool now = std::find(interrupted_now.begin(), interrupted_now.end(), job.id) !=
                           interrupted_now.end();
                take_journal_figures(job.id, now);
            }
        }
    }
    small_lane_.thread = std::thread(&Station::work_in_turn, this, std::ref(small_lane_));
    large_lane_.thread = std::thread(&Station::work_in_turn, this, std::ref(large_lane_));
}

std::unique_ptr<Station> Station::open(const StationConfig& config, std::string& error) {
    std::optional<StateFolder> folder = StateFolder::take(config.state_dir, error);
    if (!folder) {
        return nullptr;
    }
    std::error_code ec;
    fs::path state(config.state_dir);
    fs::create_directories(state / "spool" / "incoming", ec);
    if (ec) {
        error = "cannot make the state folder '" + state.string() + "': " + ec.message();
        return nullptr;
    }
    std::vector<int64_t> interrupted_now;
    std::optional<JobStore> store =
        JobStore::open((state / "station.db").string(), error, &interrupted_now);
    if (!store) {
        return nullptr;
    }
    // Uploads that never became jobs are not kept.
    for (const auto& entry : fs::directory_iterator(state / "spool" / "incoming", ec)) {
        fs::remove(entry.path(), ec);
    }
    return std::unique_ptr<Station>(new Station(config, std::move(*folder), std::move(*store),
                                                (state / "spool").string(), interrupted_now));
}

Station::~Station() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (auto& plotter : plotters_) {
            plotter->stop = kClosing;
            plotter->held.notify_all();
            if (plotter->worker.joinable()) {
                workers.push_back(std::move(plotter->worker));
            }
        }
        closing_ = true;
        cancel_work_ = true;
    }
    work_waiting_.notify_all();
    picture_drawn_.notify_all();
    small_lane_.thread.join();
    large_lane_.thread.join();
    for (std::thread& t : workers) {
        t.join();
    }
}

void Station::take_journal_figures(int64_t id, bool stopped_now) {
    std::string folder = job_folder(id);
    std::optional<send::JournalEntry> entry = send::read_journal(folder + "/journal");
    send::StreamFile stream;
    zmf::Status opened = send::open_stream(folder + "/stream.rd", stream);
    std::optional<JobRecord> job = store_.job(id);
    if (!job || !opened.ok()) {
        send::close_stream(stream);
        return;
    }
    // The journal is the plotter's word: the row's last figure may be older.
    int64_t drawn = job->drawn;
    if (entry && entry->stream_size == stream.size && entry->stream_hash == stream.hash &&
        entry->drawn <= stream.size) {
        drawn = static_cast<int64_t>(entry->drawn);
    }
    send::TimeTable times = send::TimeTable::of(stream);
    uint64_t size = stream.size;
    send::close_stream(stream);
    Live figures;
    double total = times.total();
    double done = times.at(static_cast<uint64_t>(drawn));
    figures.percent = total > 0  ? std::clamp(100.0 * done / total, 0.0, 100.0)
                      : size > 0 ? 100.0 * static_cast<double>(drawn) / static_cast<double>(size)
                                 : 0.0;
    figures.remaining_seconds = std::max(0.0, total - done);
    stopped_[id] = figures;
    if (drawn != job->drawn && !store_.set_progress(id, std::max(job->sent, drawn), drawn)) {
        std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                     static_cast<long long>(id), store_.error().c_str());
    }
    if (stopped_now) {
        Problem problem =
            station_stopped_problem(drawn, static_cast<int64_t>(size), figures.percent);
        if (!store_.set_state(id, JobState::interrupted, kept_text(problem))) {
            note_unsaved(id, JobState::interrupted, kept_text(problem));
        }
    }
}

void Station::work_in_turn(Lane& lane) {
    yield_to_plots();
    while (true) {
        Work next;
        {
            std::unique_lock lock(mutex_);
            work_waiting_.wait(lock, [&] { return closing_ || !lane.work.empty(); });
            if (closing_) {
                return;  // a job left converting is converted when the station starts again
            }
            next = std::move(lane.work.front());
            lane.work.pop_front();
        }
        if (const Conversion* conversion = std::get_if<Conversion>(&next)) {
            convert(*conversion, lane);
        } else {
            draw(std::get<PictureOrder>(next), lane);
        }
    }
}

namespace {

// An upload larger than this takes seconds to convert and optimise.
constexpr uint64_t kLargeUpload = uint64_t{1} << 20;

}  // namespace

void Station::queue_conversion(const JobRecord& job) {
    std::string pens;
    if (Plotter* plotter = plotter_named(job.plotter)) {
        pens = plotter->config.pens_text;
    }
    std::error_code ec;
    std::string folder = job_folder(job.id);
    uintmax_t size = fs::file_size(folder + "/upload", ec);
    if (ec) {
        size = fs::file_size(folder + "/stream.rd", ec);
    }
    // Small: what takes a moment, and what half the memory can surely optimise; the rest,
    // one at a time.
    bool large = !ec && size > std::min<uint64_t>(kLargeUpload,
                                                  small_lane_.ceiling / kOptimiserBytesPerByte);
    (large ? large_lane_ : small_lane_)
        .work.push_back(Conversion{job.id, job.kind, job.options, pens, job.as_written});
    work_waiting_.notify_all();
}

Station::Plotter* Station::plotter_named(std::string_view name) {
    for (auto& plotter : plotters_) {
        if (plotter->config.name == name) {
            return plotter.get();
        }
    }
    return nullptr;
}

std::string Station::job_folder(int64_t id) const {
    return spool_ + "/" + std::to_string(id);
}

std::string Station::incoming_name() {
    return spool_ + "/incoming/upload-" + std::to_string(getpid()) + "-" +
           std::to_string(++incoming_);
}

std::string Station::job_json(const JobRecord& job) {
    json::object out;
    out["id"] = job.id;
    out["name"] = job.name;
    out["plotter"] = job.plotter;
    out["kind"] = name_of(job.kind);
    auto unsaved = unsaved_.find(job.id);
    out["state"] = name_of(unsaved == unsaved_.end() ? job.state : unsaved->second.state);
    out["position"] = job.position;
    out["options"] = options_object(job.options);
    out["sent"] = job.sent;
    out["drawn"] = job.drawn;
    out["total"] = job.total;
    auto live = live_.find(job.id);
    out["pen"] = live == live_.end()                 ? 0
                 : job.state == JobState::pen_change ? live->second.asked_pen
                                                     : live->second.pen;
    if (live != live_.end() && job.state == JobState::pen_change) {
        // The pen to put in, apart from the pen in hand that progress reports: a late
        // progress event cannot change what the prompt asks for.
        out["prompt_pen"] = live->second.asked_pen;
        out["prompt_skippable"] = live->second.skippable;
        if (const Plotter* plotter = plotter_named(job.plotter)) {
            out["prompt_pen_colour"] = pen_colour_name(plotter->config, live->second.asked_pen);
        }
    }
    if (live != live_.end() && !live->second.skipped_pens.empty()) {
        if (const Plotter* plotter = plotter_named(job.plotter)) {
            out["skipped_pens"] = skipped_json(plotter->config, live->second.skipped_pens);
        }
    }
    // The figures are read once; a row whose figures cannot be read (written by hand, say)
    // shows none.
    boost::system::error_code unreadable;
    json::value statistics =
        job.statistics.empty() ? json::value(nullptr) : json::parse(job.statistics, unreadable);
    if (unreadable || !statistics.is_object()) {
        statistics = nullptr;
    }
    auto stopped = stopped_.find(job.id);
    if (live != live_.end()) {
        out["remaining_seconds"] = live->second.remaining_seconds;
        out["percent"] = live->second.percent;
    } else if (stopped != stopped_.end() && job.state == JobState::interrupted) {
        out["remaining_seconds"] = stopped->second.remaining_seconds;
        out["percent"] = stopped->second.percent;
    } else if (job.state == JobState::ready && statistics.is_object()) {
        if (const json::value* seconds = statistics.as_object().if_contains("seconds")) {
            out["remaining_seconds"] = *seconds;
        }
    }
    out["statistics"] = std::move(statistics);
    const std::string& kept = unsaved != unsaved_.end() ? unsaved->second.error : job.error;
    if (!kept.empty()) {
        // The station's own words for the API, and the problem's code for the page to word;
        // for a plot that drew all, its report (how much and how long), which is no error.
        Problem problem = read_problem(kept);
        if (job.state == JobState::done && problem.code == "all_drawn") {
            json::object report = problem_json(problem);
            report["message"] = problem.message;
            out["report"] = std::move(report);
        } else {
            out["error"] = problem_text(problem);
            out["problem"] = problem_json(problem);
        }
    }
    return json::serialize(out);
}

std::string Station::plotter_json(const Plotter& plotter) {
    json::object out;
    out["name"] = plotter.config.name;
    out["uri"] = plotter.config.uri;
    std::string holder =
        plotter.job != 0 || plotter.probing ? "" : zmf::port_holder(plotter.config.device.port);
    out["state"] = plotter.job != 0  ? plotter_state_with(plotter.job)
                   : plotter.probing ? "probing"
                   : !holder.empty() ? "busy"
                                     : "idle";
    if (plotter.job != 0) {
        out["job"] = plotter.job;
    }
    out["pens"] = pens_json(plotter.config);
    out["pen_map"] = default_pen_map(plotter.config);
    if (!holder.empty()) {
        out["busy_with"] = holder;  // another program's plot on the port
    }
    out["pen_change"] = plotter.config.pen_changes;
    if (plotter.probed) {
        json::object probe;
        auto put = [&probe](const char* name, const std::optional<std::string>& answer) {
            probe[name] = answer ? json::value(*answer) : json::value(nullptr);
        };
        put("identification", plotter.probed->identity);
        put("buffer_size", plotter.probed->buffer_size);
        put("free_space", plotter.probed->free_space);
        put("status", plotter.probed->status);
        put("last_error", plotter.probed->last_error);
        out["probe"] = std::move(probe);
    }
    return json::serialize(out);
}

std::string_view Station::plotter_state_with(int64_t id) {
    std::optional<JobRecord> job = store_.job(id);
    auto unsaved = unsaved_.find(id);
    JobState state = unsaved != unsaved_.end() ? unsaved->second.state
                     : job                     ? job->state
                                               : JobState::plotting;
    // A plotter holding its job's plot says so: paused, or waiting for a pen.
    return state == JobState::pausing || state == JobState::paused || state == JobState::pen_change
               ? name_of(state)
               : "plotting";
}

void Station::publish_job(int64_t id) {
    std::optional<JobRecord> job = store_.job(id);
    if (job) {
        events_.publish("job", job_json(*job));
        // The plotter of a job it is plotting shows the job's state as its own.
        for (const auto& plotter : plotters_) {
            if (plotter->job == id) {
                events_.publish("plotter", plotter_json(*plotter));
            }
        }
    } else {
        json::object gone;
        gone["id"] = id;
        gone["deleted"] = true;
        events_.publish("job", json::serialize(gone));
    }
}

void Station::save_state(int64_t id, JobState state, const std::string& error) {
    if (store_.set_state(id, state, error)) {
        unsaved_.erase(id);
    } else {
        note_unsaved(id, state, error);
    }
}

Reply Station::job_reply(int64_t id, int status) {
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return error_reply(500, "the job cannot be read: " + store_.error());
    }
    return {status, job_json(*job)};
}

void Station::note_unsaved(int64_t id, JobState state, const std::string& error) {
    std::string why = "the state folder cannot be written (" + store_.error() + ")";
    std::fprintf(stderr, "rdgld: job %lld: %s\n", static_cast<long long>(id), why.c_str());
    unsaved_[id] = {state, error.empty() ? why : error + "; " + why};
}

Reply Station::plotters() {
    std::lock_guard lock(mutex_);
    std::string body = "[";
    for (const auto& plotter : plotters_) {
        if (body.size() > 1) {
            body += ',';
        }
        body += plotter_json(*plotter);
    }
    return {200, body + "]"};
}

Reply Station::probe(std::string_view name) {
    Plotter* plotter = nullptr;
    {
        std::lock_guard lock(mutex_);
        plotter = plotter_named(name);
        if (plotter == nullptr) {
            return plotter_refusal(404, std::string(name), "no plotter '" + std::string(name) + "'",
                                   "no_plotter");
        }
        if (plotter->job != 0 || plotter->probing) {
            return plotter_refusal(409, std::string(name),
                                   "plotter '" + std::string(name) + "' is busy", "plotter_busy");
        }
        plotter->probing = true;
        plotter->stop = 0;
        events_.publish("plotter", plotter_json(*plotter));
    }
    send::SendRequest request{.options = plotter->config.device.settings, .command = {}};
    request.options.probe = true;
    request.options.device = plotter->config.device.port;
    Unshown unshown;
    send::SenderContext context;
    context.policy = send::DevicePolicy::plotter_port_only;
    context.stdin_closed = true;
    context.stop = &plotter->stop;
    context.print_probe = false;
    send::SendOutcome outcome = send::send_stream(request, unshown, context);
    std::lock_guard lock(mutex_);
    plotter->probing = false;
    if (outcome.probe) {
        plotter->probed = outcome.probe;
    }
    events_.publish("plotter", plotter_json(*plotter));
    if (!outcome.probe) {
        return error_reply(409, without_line_end(outcome.message));
    }
    return {200, plotter_json(*plotter)};
}

std::optional<Reply> Station::check_upload(
    std::string_view plotter, const std::vector<std::pair<std::string, std::string>>& options) {
    std::lock_guard lock(mutex_);
    if (plotter_named(plotter) == nullptr) {
        return plotter_refusal(400, std::string(plotter),
                               "no plotter '" + std::string(plotter) + "'", "no_plotter");
    }
    zmf::requests::CheckedJobOptions checked = zmf::requests::check_job_options(options);
    if (!checked.faults.empty()) {
        return option_refusal(checked);
    }
    return std::nullopt;
}

void Station::stop_probes() {
    std::lock_guard lock(mutex_);
    for (auto& plotter : plotters_) {
        if (plotter->probing) {
            plotter->stop = kClosing;
        }
    }
}

Reply Station::add_job(std::string_view plotter, std::string_view name,
                       const std::vector<std::pair<std::string, std::string>>& options,
                       const std::string& upload) {
    std::error_code ec;
    if (plotter_named(plotter) == nullptr) {
        fs::remove(upload, ec);
        return plotter_refusal(400, std::string(plotter),
                               "no plotter '" + std::string(plotter) + "'", "no_plotter");
    }
    // The plotter's defaults first, each replaced by the job's own where it gives one.
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& [option, value] : plotter_named(plotter)->config.job_defaults) {
        bool given = std::any_of(options.begin(), options.end(),
                                 [&](const auto& own) { return own.first == option; });
        if (!given) {
            merged.emplace_back(option, value);
        }
    }
    merged.insert(merged.end(), options.begin(), options.end());
    zmf::requests::CheckedJobOptions checked = zmf::requests::check_job_options(merged);
    if (!checked.faults.empty()) {
        fs::remove(upload, ec);
        return option_refusal(checked);
    }
    UploadContent content = upload_content(upload, name);
    if (content == UploadContent::empty || content == UploadContent::draws_nothing) {
        fs::remove(upload, ec);
        return content == UploadContent::empty
                   ? coded_reply(400, "the file is empty", "upload_empty")
                   : coded_reply(400, kDrawsNothing, "draws_nothing");
    }
    if (content == UploadContent::svg &&
        (!svg_jobs_built() || fs::file_size(upload, ec) > kMostSvgBytes)) {
        fs::remove(upload, ec);
        return svg_jobs_built()
                   ? coded_reply(413,
                                 "the drawing is larger than " +
                                     std::to_string(kMostSvgBytes >> 20) + " MiB",
                                 "svg_too_large")
                   : coded_reply(415, "this station reads no SVG drawings", "svg_not_read");
    }
    JobRecord job;
    job.name = name.empty() ? "upload" : std::string(name);
    job.plotter = std::string(plotter);
    job.kind = content == UploadContent::metafile ? JobKind::metafile
               : content == UploadContent::svg    ? JobKind::svg
                                                  : JobKind::stream;
    job.state = JobState::converting;
    job.options = checked.given;
    std::lock_guard lock(mutex_);
    int64_t id = store_.add(job);
    if (id == 0) {
        fs::remove(upload, ec);
        return error_reply(500, "the job cannot be kept: " + store_.error());
    }
    fs::create_directories(job_folder(id), ec);
    if (!ec) {
        fs::rename(upload, job_folder(id) + "/upload", ec);
    }
    if (ec) {
        std::string why = "the job's files cannot be kept: " + ec.message();
        fs::remove(upload, ec);
        fs::remove_all(job_folder(id), ec);
        if (!store_.remove(id)) {
            // The row stays, a failed job with nothing to plot, rather than a job that seems
            // to be converting for ever.
            save_state(id, JobState::failed, kept_text(keeping_problem(why)));
        }
        return error_reply(507, why);
    }
    // The job is converted whether or not its row can be read back now.
    publish_job(id);
    std::optional<JobRecord> made = store_.job(id);
    if (!made) {
        job.id = id;
        made = job;
    }
    queue_conversion(*made);
    return {201, job_json(*made)};
}

void Station::convert(const Conversion& conversion, Lane& lane) {
    int64_t id = conversion.id;
    ConversionWork work{job_folder(id), conversion.kind, conversion.options, conversion.pens,
                        conversion.as_written};
    WorkOutcome outcome = run_work(work_json(work), lane.ceiling, cancel_work_);
    std::lock_guard lock(mutex_);
    if (outcome.end == WorkOutcome::End::cancelled) {
        return;  // still converting: done again at the next start
    }
    if (outcome.end == WorkOutcome::End::out_of_memory && !lane.large) {
        // Tried again with the whole ceiling, in its turn among the large ones.
        large_lane_.work.push_back(conversion);
        work_waiting_.notify_all();
        return;
    }
    Problem problem;
    bool converted = false;
    if (outcome.end == WorkOutcome::End::out_of_memory) {
        problem = memory_problem(outcome.step, lane.ceiling);
    } else if (outcome.end == WorkOutcome::End::broken) {
        problem = work_problem(outcome.why);
    } else {
        const json::value* ok = outcome.result.if_contains("ok");
        converted = ok != nullptr && ok->is_bool() && ok->as_bool();
        if (!converted) {
            const json::value* kept = outcome.result.if_contains("problem");
            problem =
                read_problem(kept != nullptr && kept->is_string() ? std::string(kept->as_string())
                                                                  : std::string());
        }
    }
    if (converted) {
        const json::value* total = outcome.result.if_contains("total");
        const json::value* figures = outcome.result.if_contains("statistics");
        if (!store_.set_converted(
                id, total && total->is_int64() ? total->as_int64() : 0,
                figures && figures->is_string() ? figures->as_string().c_str() : "")) {
            note_unsaved(id, JobState::failed,
                         kept_text(keeping_problem("the converted job cannot be kept")));
        }
    } else {
        std::fprintf(stderr, "rdgld: job %lld: %s\n", static_cast<long long>(id),
                     problem.message.c_str());
        save_state(id, JobState::failed, kept_text(problem));
    }
    publish_job(id);
}

void Station::draw(const PictureOrder& order, Lane& lane) {
    WorkOutcome outcome = run_work(work_json(order.work), lane.ceiling, cancel_work_);
    std::string failed;
    if (outcome.end == WorkOutcome::End::out_of_memory) {
        failed = memory_problem("picture", lane.ceiling).message;
    } else if (outcome.end != WorkOutcome::End::done) {
        failed =
            outcome.end == WorkOutcome::End::cancelled ? "the station is closing" : outcome.why;
    } else if (const json::value* ok = outcome.result.if_contains("ok");
               ok == nullptr || !ok->is_bool() || !ok->as_bool()) {
        const json::value* kept = outcome.result.if_contains("problem");
        failed = read_problem(kept != nullptr && kept->is_string() ? std::string(kept->as_string())
                                                                   : std::string())
                     .message;
    }
    std::lock_guard lock(mutex_);
    PictureState& state = pictures_[order.path];
    state.drawing = false;
    state.failed = failed;
    picture_drawn_.notify_all();
}

Reply Station::jobs() {
    std::lock_guard lock(mutex_);
    std::string body = "[";
    for (const JobRecord& job : store_.jobs()) {
        if (body.size() > 1) {
            body += ',';
        }
        body += job_json(job);
    }
    return {200, body + "]"};
}

Reply Station::job(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    return {200, job_json(*job)};
}

std::optional<std::string> Station::job_file(int64_t id, std::string_view file) {
    std::lock_guard lock(mutex_);
    if (!store_.job(id) || (file != "stream.rd" && file != "preview.svg" && file != "written.rd")) {
        return std::nullopt;
    }
    std::string path = job_folder(id) + "/" + std::string(file);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

Station::Picture Station::job_picture(int64_t id, std::string_view file) {
    if (file != "picture.pdf" && file != "picture.png") {
        return {};
    }
    std::optional<std::string> stream = job_file(id, "stream.rd");
    std::string path = job_folder(id) + "/" + std::string(file);
    std::unique_lock lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job || !stream) {
        return {};
    }
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        return {Picture::State::ready, path, ""};
    }
    PictureState& state = pictures_[path];
    if (!state.drawing) {
        // Drawn once, by the lane with the whole job memory, before the conversions waiting
        // there: every request for it waits for that one.
        PictureWork work;
        work.folder = job_folder(id);
        work.file = std::string(file);
        work.title = job->name;
        if (Plotter* plotter = plotter_named(job->plotter)) {
            work.pens = plotter->config.pens_text;
        }
        // The image and about 40 MiB beside it within the lane's memory.
        uint64_t room = large_lane_.ceiling > (uint64_t{40} << 20)
                            ? (large_lane_.ceiling - (uint64_t{40} << 20)) / 4
                            : 0;
        work.max_pixels = std::clamp<uint64_t>(room, 1'000'000, 16'000'000);
        state.drawing = true;
        state.failed.clear();
        large_lane_.work.push_front(PictureOrder{path, work});
        work_waiting_.notify_all();
    }
    picture_drawn_.wait_for(lock, kPictureWait,
                            [&] { return closing_ || !pictures_[path].drawing; });
    PictureState now = pictures_[path];
    if (now.drawing) {
        return {Picture::State::drawing, "", ""};
    }
    pictures_.erase(path);
    if (fs::is_regular_file(path, ec)) {
        return {Picture::State::ready, path, ""};
    }
    return {Picture::State::failed, "", now.failed};
}

Reply Station::plot(int64_t id) {
    return start_plot(id, false);
}

Reply Station::pause(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    Plotter* plotter = plotter_named(job->plotter);
    bool running = job->state == JobState::plotting || job->state == JobState::pen_change;
    if (!running || plotter == nullptr || plotter->job != id) {
        return state_refusal(id, job->state, ", not plotting");
    }
    plotter->pause = true;
    if (job->state == JobState::plotting) {
        // Until the plotter holds: a pause asked at a pen change holds once the pen is in.
        save_state(id, JobState::pausing);
        publish_job(id);
    }
    std::optional<JobRecord> now = store_.job(id);
    return {202, job_json(now ? *now : *job)};
}

Reply Station::release(int64_t id, JobState held, PenChoice choice) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    Plotter* plotter = job ? plotter_named(job->plotter) : nullptr;
    if (!job || plotter == nullptr || job->state != held || plotter->job != id) {
        return !job ? no_job(id)
                    : state_refusal(id, job->state, ", not " + std::string(name_of(held)));
    }
    if (choice == PenChoice::skip && !live_[id].skippable) {
        json::object values;
        values["pen"] = live_[id].asked_pen;
        return error_reply(409,
                           "job " + std::to_string(id) + " cannot leave out the lines of pen " +
                               std::to_string(live_[id].asked_pen) +
                               ": the plotter's state after them cannot be put back",
                           "pen_not_skippable", std::move(values));
    }
    plotter->choice = choice;
    plotter->released = true;
    plotter->held.notify_all();
    return {200, job_json(*job)};
}

Reply Station::resume(int64_t id) {
    bool paused = false;
    bool cut = false;  // interrupted, or stopped by someone: its journal says where
    {
        std::lock_guard lock(mutex_);
        std::optional<JobRecord> job = store_.job(id);
        paused = job && job->state == JobState::paused;
        cut = job && (job->state == JobState::interrupted || job->state == JobState::stopped);
    }
    if (paused) {
        return release(id, JobState::paused);
    }
    if (cut) {
        // Read outside the lock: the stream up to where its journal says it was drawn.
        if (std::string refusal = resume_refusal(job_folder(id)); !refusal.empty()) {
            return error_reply(409, "job " + std::to_string(id) + " " + refusal);
        }
    }
    return start_plot(id, true);
}

Reply Station::carry_on(int64_t id) {
    return release(id, JobState::pen_change);
}

Reply Station::skip_pen(int64_t id) {
    return release(id, JobState::pen_change, PenChoice::skip);
}

Reply Station::stop_here(int64_t id) {
    return release(id, JobState::pen_change, PenChoice::stop_here);
}

Reply Station::start_plot(int64_t id, bool resume) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    // A stopped plot goes on from its journal as an interrupted one does: the stop lifted the
    // pen at an instruction the plotter had drawn.
    bool fits = resume ? job->state == JobState::interrupted || job->state == JobState::stopped
                       : job->state == JobState::ready;
    if (!fits) {
        return state_refusal(id, job->state,
                             resume ? ", not interrupted or stopped" : ", not ready");
    }
    Plotter* plotter = plotter_named(job->plotter);
    if (plotter == nullptr) {
        return error_reply(409, "the job's plotter '" + job->plotter + "' is no longer set up");
    }
    if (plotter->job != 0) {
        return plotter_refusal(
            409, job->plotter,
            "plotter '" + job->plotter + "' is plotting job " + std::to_string(plotter->job),
            "plotter_busy");
    }
    if (plotter->probing) {
        return plotter_refusal(409, job->plotter, "plotter '" + job->plotter + "' is being probed",
                               "plotter_busy");
    }
    if (plotter->worker.joinable()) {
        plotter->worker.join();  // a plot that has ended
    }
    if (std::string busy = port_in_use(plotter->config.device.port); !busy.empty()) {
        return plotter_refusal(409, job->plotter, "plotter '" + job->plotter + "': " + busy,
                               "port_busy");
    }
    // The plot starts only where its state can be kept: a plot the station cannot record
    // could neither be followed nor resumed.
    std::error_code ec;
    if ((!resume && !store_.set_progress(id, 0, 0)) || !store_.set_state(id, JobState::plotting)) {
        std::string why = "the state folder cannot be written (" + store_.error() +
                          "); free some space on it, then press Plot again";
        unsaved_[id] = {job->state, why};
        publish_job(id);
        return error_reply(507, why);
    }
    unsaved_.erase(id);
    if (!resume) {
        fs::remove(job_folder(id) + "/journal", ec);
    }
    plotter->job = id;
    plotter->stop = 0;
    live_[id] = resume && stopped_.count(id) ? stopped_[id] : Live{};
    stopped_.erase(id);
    if (resume) {
        // The pens a plot left out before it stopped stay left out, as its journal says.
        std::optional<send::JournalEntry> entry = send::read_journal(job_folder(id) + "/journal");
        live_[id].skipped_pens = entry ? entry->skipped_pens : std::vector<int>{};
    }
    plotter->worker = std::thread(&Station::run_plot, this, std::ref(*plotter), id, resume);
    publish_job(id);
    events_.publish("plotter", plotter_json(*plotter));
    return job_reply(id);
}

namespace {

// The sender's progress, kept for the job's figures and passed on as events a few times a
// second; the database is told about once a second.
class Progress final : public send::PlotListener {
  public:
    // Called from the sending thread: only kept, under a lock of its own, so that the
    // sending never waits for the station's lock, a request or the database.
    void progress(const send::PlotProgress& p) override {
        std::lock_guard lock(mutex_);
        last_ = p;
        fresh_ = true;
    }
    // The figures since the last take, if any came.
    std::optional<send::PlotProgress> take() {
        std::lock_guard lock(mutex_);
        if (!fresh_) {
            return std::nullopt;
        }
        fresh_ = false;
        return last_;
    }
    send::PlotProgress last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    send::PlotProgress last_;
    bool fresh_ = false;
};

}  // namespace

// The job's state once its plot has ended as the sender says; a station being closed
// leaves a stopped plot interrupted, to be resumed.
JobState state_after(send::Ending ending, bool closing, bool resume) {
    switch (ending) {
        case send::Ending::done:
            return JobState::done;
        case send::Ending::stopped:
            return closing ? JobState::interrupted : JobState::stopped;
        case send::Ending::device_busy:
            // Nothing was sent: the job is as it was before Plot, with the reason.
            return resume ? JobState::interrupted : JobState::ready;
        case send::Ending::usage:
        case send::Ending::device_refused:
            return JobState::failed;
        case send::Ending::not_resumable:
        case send::Ending::failed:
        case send::Ending::device_missing:
        case send::Ending::device_gone:
        case send::Ending::stalled:
        case send::Ending::hung_up:
            break;
    }
    return JobState::interrupted;
}

send::SendRequest Station::plot_request(const Plotter& plotter, int64_t id, bool resume) const {
    std::string folder = job_folder(id);
    std::string journal = folder + "/journal";
    // The station resumes a job by its own Resume: the sender's messages name no command.
    send::SendRequest request{.options = plotter.config.device.settings, .command = {}};
    request.options.progress = send::ProgressStyle::quiet;
    request.options.journal = journal;
    if (resume) {
        request.options.resume = journal;
    }
    request.options.stream = folder + "/stream.rd";
    request.options.device = plotter.config.device.port;
    return request;
}

void Station::keep_progress(int64_t id, const send::PlotProgress& p, int& ticks, bool& unsaved) {
    std::lock_guard lock(mutex_);
    live_[id].pen = p.pen;
    live_[id].remaining_seconds = p.remaining_seconds;
    live_[id].percent = p.percent;
    if (++ticks % 4 == 0 &&
        !store_.set_progress(id, static_cast<int64_t>(p.sent), static_cast<int64_t>(p.drawn)) &&
        !unsaved) {
        // The plot goes on (its journal is a file of its own); said once.
        unsaved = true;
        std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                     static_cast<long long>(id), store_.error().c_str());
    }
    events_.publish("progress", progress_json(id, p));
}

void Station::run_plot(Plotter& plotter, int64_t id, bool resume) {
    send::SendRequest request = plot_request(plotter, id, resume);
    // The progress goes out as events four times a second, and to the database once a
    // second, from a thread of its own.
    Progress progress;
    std::atomic<bool> sending{true};
    std::thread recorder([this, id, &progress, &sending] {
        int ticks = 0;
        bool unsaved = false;
        while (sending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (std::optional<send::PlotProgress> p = progress.take()) {
                keep_progress(id, *p, ticks, unsaved);
            }
        }
    });
    Unshown unshown;
    send::SenderContext context;
    context.policy = send::DevicePolicy::plotter_port_only;
    context.stdin_closed = true;
    context.stop = &plotter.stop;
    context.listener = &progress;
    PlotHold hold(*this, plotter, id);
    context.control = &hold;
    send::SendOutcome outcome = send::send_stream(request, unshown, context);
    sending = false;
    recorder.join();
    end_plot(plotter, id, resume, outcome, progress.last());
}

void Station::end_plot(Plotter& plotter, int64_t id, bool resume, const send::SendOutcome& outcome,
                       const send::PlotProgress& last) {
    std::lock_guard lock(mutex_);
    events_.publish("progress", progress_json(id, last));
    std::optional<JobRecord> before = store_.job(id);
    int64_t sent = std::max<int64_t>(before ? before->sent : 0, static_cast<int64_t>(last.sent));
    int64_t drawn = std::max<int64_t>(before ? before->drawn : 0, static_cast<int64_t>(last.drawn));
    bool progress_kept = store_.set_progress(id, sent, drawn);
    bool closing = plotter.stop == kClosing;
    Problem problem = plot_problem(outcome.ending, outcome.details,
                                   without_line_end(outcome.message), plotter.config, closing);
    JobState state = state_after(outcome.ending, closing, resume);
    if (!outcome.summary.skipped_pens.empty()) {
        problem.values["skipped_pens"] = skipped_json(plotter.config, outcome.summary.skipped_pens);
    }
    // A plot that ended well keeps its report; one that the user stopped has no problem to
    // keep.
    bool plain = outcome.ending == send::Ending::stopped && !closing;
    std::string kept = state == JobState::done
                           ? kept_text(plot_report(outcome.summary, plotter.config))
                       : plain ? std::string()
                               : kept_text(problem);
    save_state(id, state, kept);
    if (!progress_kept) {
        std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                     static_cast<long long>(id), store_.error().c_str());
    }
    if (state == JobState::interrupted) {
        stopped_[id] = live_[id];  // its share drawn and time left, for Resume
    }
    live_.erase(id);
    plotter.job = 0;
    publish_job(id);
    events_.publish("plotter", plotter_json(plotter));
}

Reply Station::restart(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    bool finished = job->state == JobState::done || job->state == JobState::stopped ||
                    job->state == JobState::interrupted ||
                    (job->state == JobState::failed && !job->statistics.empty());
    // A conversion that failed (a full disk, a cut) is done again from what it left: the
    // upload, or the stream as converted.
    std::string folder = job_folder(id);
    std::error_code ec;
    bool convertible = job->state == JobState::failed && job->statistics.empty() &&
                       (fs::is_regular_file(folder + "/upload", ec) ||
                        fs::is_regular_file(folder + "/stream.rd", ec) ||
                        fs::is_regular_file(folder + "/written.rd", ec));
    if (!finished && !convertible) {
        return state_refusal(id, job->state, ": nothing to start again");
    }
    JobState next = convertible ? JobState::converting : JobState::ready;
    if (!store_.set_progress(id, 0, 0) || !store_.set_state(id, next)) {
        std::string why = "the state folder cannot be written (" + store_.error() +
                          "); free some space on it, then try again";
        return error_reply(507, why);
    }
    unsaved_.erase(id);
    stopped_.erase(id);
    fs::remove(folder + "/journal", ec);
    if (convertible) {
        queue_conversion(*job);
    }
    publish_job(id);
    return job_reply(id);
}

Reply Station::as_written(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    std::error_code ec;
    // A job whose optimisation needed more memory than it may take has its stream as
    // converted in place: that one can be plotted.
    Problem problem = read_problem(job->error);
    bool unoptimised = job->state == JobState::failed && problem.code == "memory_ceiling" &&
                       problem.values.contains("as_converted") &&
                       fs::is_regular_file(job_folder(id) + "/stream.rd", ec);
    // An interrupted job's journal goes with the stream it was plotting: it keeps it.
    bool still = job->state == JobState::ready || job->state == JobState::done ||
                 job->state == JobState::stopped;
    if (!still && !unoptimised) {
        return state_refusal(id, job->state, ": its stream changes only while it is not plotting");
    }
    if (!unoptimised && !fs::is_regular_file(job_folder(id) + "/written.rd", ec)) {
        return coded_reply(409, "job " + std::to_string(id) + " is not optimised", "not_optimised");
    }
    if (!store_.set_progress(id, 0, 0) || !store_.set_as_written(id) ||
        !store_.set_state(id, JobState::converting)) {
        return error_reply(507, "the state folder cannot be written (" + store_.error() +
                                    "); free some space on it, then try again");
    }
    unsaved_.erase(id);
    stopped_.erase(id);
    fs::remove(job_folder(id) + "/journal", ec);
    fs::remove(job_folder(id) + "/picture.pdf", ec);
    fs::remove(job_folder(id) + "/picture.png", ec);
    job->as_written = true;
    queue_conversion(*job);
    publish_job(id);
    return job_reply(id);
}

Reply Station::set_pen_map(int64_t id, std::string_view map) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    if (job->kind != JobKind::svg) {
        return coded_reply(409, "job " + std::to_string(id) + " is no SVG drawing", "not_svg");
    }
    bool still = job->state == JobState::ready || job->state == JobState::done ||
                 job->state == JobState::stopped || job->state == JobState::failed;
    if (!still) {
        return state_refusal(id, job->state, ": its pens change only while it is not plotting");
    }
    if (std::string fault = pen_map_fault(map); !fault.empty()) {
        return coded_reply(400, "pen-map: " + fault, "pen_map_wrong");
    }
    std::string folder = job_folder(id);
    std::error_code ec;
    if (!fs::is_regular_file(folder + "/upload", ec)) {
        return coded_reply(409, "job " + std::to_string(id) + " has no drawing to convert again",
                           "no_drawing");
    }
    // Kept durably before the job says it is converting: after a power cut, the map is there.
    zmf::ReplacementFile file;
    int error = file.open(folder + "/pen-map", 0644);
    std::FILE* out = error == 0 ? file.stream() : nullptr;
    if (out == nullptr || std::fwrite(map.data(), 1, map.size(), out) != map.size() ||
        std::fflush(out) != 0 || file.commit_durably() != 0 || !store_.set_progress(id, 0, 0) ||
        !store_.set_state(id, JobState::converting)) {
        return error_reply(507, "the state folder cannot be written (" + store_.error() +
                                    "); free some space on it, then try again");
    }
    fs::remove(folder + "/journal", ec);
    fs::remove(folder + "/picture.pdf", ec);
    fs::remove(folder + "/picture.png", ec);
    queue_conversion(*job);
    publish_job(id);
    return job_reply(id);
}

Reply Station::stop(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    Plotter* plotter = plotter_named(job->plotter);
    bool running = job->state == JobState::plotting || job->state == JobState::pausing ||
                   job->state == JobState::paused || job->state == JobState::pen_change;
    if (!running || plotter == nullptr || plotter->job != id) {
        return state_refusal(id, job->state, ", not plotting");
    }
    plotter->stop = kAskedToStop;
    plotter->held.notify_all();
    return {202, job_json(*job)};
}

Reply Station::move(int64_t id, int64_t position) {
    std::lock_guard lock(mutex_);
    if (!store_.job(id)) {
        return no_job(id);
    }
    if (!store_.move(id, position)) {
        return error_reply(500, "the queue cannot be changed: " + store_.error());
    }
    publish_job(id);
    return job_reply(id);
}

Reply Station::remove(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    if (job->state == JobState::plotting || job->state == JobState::converting ||
        job->state == JobState::pausing || job->state == JobState::paused ||
        job->state == JobState::pen_change) {
        return error_reply(409,
                           "job " + std::to_string(id) + " is " + std::string(name_of(job->state)));
    }
    if (!store_.remove(id)) {
        return error_reply(500, "the job cannot be deleted: " + store_.error());
    }
    std::error_code ec;
    fs::remove_all(job_folder(id), ec);
    stopped_.erase(id);
    publish_job(id);
    return {200, "{\"id\":" + std::to_string(id) + ",\"deleted\":true}"};
}

}  // namespace rdgl::station
