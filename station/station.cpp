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
#include "send/run.hpp"
#include "send/stream.hpp"
#include "station/problems.hpp"
#include "station/thread_priority.hpp"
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

// The colour of a plotter's pen as its pen table (the preview's --pen N=COLOUR) gives it, else
// the preview's own colour for that pen: a colour name or "#rrggbb", which the page shows as
// a swatch and, where it is a name it knows, in words.
std::string pen_colour(const PlotterConfig& plotter, int pen) {
    static const char* const kDefaults[] = {"black",   "red",  "green",  "blue",
                                            "magenta", "cyan", "yellow", "brown"};
    if (pen >= 1 && pen <= 8 &&
        !plotter.pens.named_colours[static_cast<std::size_t>(pen)].empty()) {
        return plotter.pens.named_colours[static_cast<std::size_t>(pen)];
    }
    return pen >= 1 && pen <= 8 ? kDefaults[pen - 1] : "grey";
}

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The figures of the preview, in metres and seconds; for an optimised stream, those of the
// stream as converted too.
std::string statistics_json(const PlotStatistics& s,
                            const std::optional<optimise::OptimiseResult>& optimised) {
    json::object pens;
    double total = 0;
    for (std::size_t pen = 1; pen < s.pen_down.size(); ++pen) {
        if (s.pen_down[pen] != 0) {
            pens[std::to_string(pen)] = s.pen_down[pen] / zmf::units::kPlotterUnitsPerMetre;
        }
        total += s.pen_down[pen];
    }
    json::object out;
    out["pen_down_m"] = std::move(pens);
    out["pen_down_without_pen_m"] =
        s.pen_down.empty() ? 0.0 : s.pen_down[0] / zmf::units::kPlotterUnitsPerMetre;
    out["pen_down_total_m"] = total / zmf::units::kPlotterUnitsPerMetre;
    out["pen_up_m"] = s.pen_up / zmf::units::kPlotterUnitsPerMetre;
    out["pen_changes"] = s.pen_changes;
    out["labels"] = s.labels;
    out["skipped"] = s.skipped;
    out["seconds"] = s.seconds();
    if (optimised) {
        const PlotStatistics& written = optimised->before.statistics;
        json::object before;
        before["seconds"] = written.seconds();
        before["pen_changes"] = written.pen_changes;
        before["pen_up_m"] = written.pen_up / zmf::units::kPlotterUnitsPerMetre;
        out["as_written"] = std::move(before);
    }
    return json::serialize(out);
}

// The converted stream in folder reordered by the optimiser: the optimised one takes the
// name stream.rd, and the stream as converted is kept as written.rd. stream.rd is there at
// every moment, whole, as converted or as optimised: the converted one gets its second name
// (written.rd) first, and the optimised one, written beside it and on the disk, replaces it
// in one step. Where the optimiser keeps the stream as it was (it would not draw the same),
// nothing changes. A file that cannot be read or written sets failure and its problem.
std::optional<optimise::OptimiseResult> optimise_kept_stream(const std::string& folder,
                                                             const PenTable& pens,
                                                             std::string& failure,
                                                             Problem& problem) {
    std::string stream = folder + "/stream.rd";
    std::string written = folder + "/written.rd";
    std::ifstream in(stream, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        failure = "the stream cannot be read to be optimised";
        problem = keeping_problem(failure);
        return std::nullopt;
    }
    optimise::OptimiseResult result = optimise::optimise_stream(bytes, {.pens = pens});
    if (result.kept_as_written) {
        return std::nullopt;
    }
    zmf::ReplacementFile out;
    int error = out.open(stream, zmf::mode_for_replacement(stream));
    std::FILE* file = error == 0 ? out.stream() : nullptr;
    if (error == 0) {
        errno = 0;
        if (file == nullptr ||
            std::fwrite(result.stream.data(), 1, result.stream.size(), file) !=
                result.stream.size() ||
            std::fflush(file) != 0) {
            error = errno != 0 ? errno : EIO;
        }
    }
    bool linked = false;
    if (error == 0) {
        unlink(written.c_str());  // left by an earlier attempt, if any
        linked = link(stream.c_str(), written.c_str()) == 0;
        error = linked ? 0 : errno;
    }
    if (error == 0) {
        error = out.commit_durably();
    }
    if (error != 0) {
        if (linked) {
            unlink(written.c_str());
        }
        failure = std::string("the optimised stream cannot be kept: ") + std::strerror(error);
        problem = keeping_problem(failure);
        return std::nullopt;
    }
    return result;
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

// Whether a file is a metafile, told apart from a stream as the preview does.
bool is_metafile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string start(zmf::messages::kHeader.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    return preview::starts_as_metafile(start);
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

// A refused job option, by its name and value as the check's message gives them first
// ("pen-width=11: ..." or "colour: no such job option").
Reply option_refusal(const std::string& message) {
    std::size_t end = message.find(": ");
    std::string named = message.substr(0, end);
    std::size_t equals = named.find('=');
    json::object values;
    values["option"] = named.substr(0, equals);
    values["value"] = equals == std::string::npos ? "" : named.substr(equals + 1);
    return error_reply(400, message, "option_refused", std::move(values));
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

  private:
    Station& station_;
    Station::Plotter& plotter_;
    int64_t id_;
};

Station::Station(StationConfig config, StateFolder folder, JobStore store, std::string spool)
    : config_(std::move(config)),
      folder_(std::move(folder)),
      spool_(std::move(spool)),
      store_(std::move(store)) {
    for (const PlotterConfig& p : config_.plotters) {
        auto plotter = std::make_unique<Plotter>();
        plotter->config = p;
        plotters_.push_back(std::move(plotter));
    }
    converter_ = std::thread(&Station::convert_in_turn, this);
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
    std::optional<JobStore> store = JobStore::open((state / "station.db").string(), error);
    if (!store) {
        return nullptr;
    }
    // Uploads that never became jobs are not kept.
    for (const auto& entry : fs::directory_iterator(state / "spool" / "incoming", ec)) {
        fs::remove(entry.path(), ec);
    }
    return std::unique_ptr<Station>(
        new Station(config, std::move(*folder), std::move(*store), (state / "spool").string()));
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
    }
    conversion_waiting_.notify_all();
    converter_.join();
    for (std::thread& t : workers) {
        t.join();
    }
}

void Station::convert_in_turn() {
    yield_to_plots();
    while (true) {
        Conversion next{};
        {
            std::unique_lock lock(mutex_);
            conversion_waiting_.wait(lock, [this] { return closing_ || !conversions_.empty(); });
            if (closing_) {
                return;  // a job left converting fails when the station starts again
            }
            next = std::move(conversions_.front());
            conversions_.pop_front();
        }
        convert(next);
    }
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
        if (const Plotter* plotter = plotter_named(job.plotter)) {
            out["prompt_pen_colour"] = pen_colour(plotter->config, live->second.asked_pen);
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
    if (live != live_.end()) {
        out["remaining_seconds"] = live->second.remaining_seconds;
        out["percent"] = live->second.percent;
    } else if (job.state == JobState::ready && statistics.is_object()) {
        if (const json::value* seconds = statistics.as_object().if_contains("seconds")) {
            out["remaining_seconds"] = *seconds;
        }
    }
    out["statistics"] = std::move(statistics);
    const std::string& kept = unsaved != unsaved_.end() ? unsaved->second.error : job.error;
    if (!kept.empty()) {
        // The program's own message for the API, and the problem's code for the page.
        Problem problem = read_problem(kept);
        out["error"] = problem.message;
        out["problem"] = problem_json(problem);
    }
    return json::serialize(out);
}

std::string Station::plotter_json(const Plotter& plotter) {
    json::object out;
    out["name"] = plotter.config.name;
    out["uri"] = plotter.config.uri;
    std::string holder =
        plotter.job != 0 || plotter.probing ? "" : zmf::port_holder(plotter.config.device.port);
    out["state"] = plotter.job != 0  ? "plotting"
                   : plotter.probing ? "probing"
                   : !holder.empty() ? "busy"
                                     : "idle";
    if (plotter.job != 0) {
        out["job"] = plotter.job;
    }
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

void Station::publish_job(int64_t id) {
    std::optional<JobRecord> job = store_.job(id);
    if (job) {
        events_.publish("job", job_json(*job));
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
    if (!checked.error.empty()) {
        return option_refusal(checked.error);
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
    if (!checked.error.empty()) {
        fs::remove(upload, ec);
        return option_refusal(checked.error);
    }
    JobRecord job;
    job.name = name.empty() ? "upload" : std::string(name);
    job.plotter = std::string(plotter);
    job.kind = is_metafile(upload) ? JobKind::metafile : JobKind::stream;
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
    conversions_.push_back({id, job.kind, checked.settings,
                            plotter_named(plotter)->config.pens.table, checked.optimise});
    conversion_waiting_.notify_one();
    std::optional<JobRecord> made = store_.job(id);
    if (!made) {
        job.id = id;
        made = job;
    }
    return {201, job_json(*made)};
}

void Station::convert(const Conversion& conversion) {
    int64_t id = conversion.id;
    std::string folder = job_folder(id);
    std::string stream = folder + "/stream.rd";
    std::string failure;
    Problem problem;
    std::error_code ec;
    if (conversion.as_written) {
        fs::rename(folder + "/written.rd", stream, ec);
    } else if (conversion.kind == JobKind::metafile) {
        Unshown unshown;
        zmf::RunIo io(unshown);
        io.stdin_closed = true;
        std::string partial = folder + "/stream.part";
        zmf::ConversionRequest request{folder + "/upload", partial, conversion.settings};
        zmf::ConversionResult converted = zmf::convert(request, io);
        if (converted.status != 0) {
            failure = without_line_end(converted.message);
            problem = metafile_problem(converted.failure, failure);
        } else {
            fs::rename(partial, stream, ec);
        }
    } else {
        fs::rename(folder + "/upload", stream, ec);
    }
    if (failure.empty() && ec) {
        failure = "the stream cannot be kept: " + ec.message();
        problem = keeping_problem(failure);
    }
    std::optional<optimise::OptimiseResult> optimised;
    if (failure.empty() && conversion.optimise) {
        optimised = optimise_kept_stream(folder, conversion.pens, failure, problem);
    }
    std::string statistics;
    if (failure.empty()) {
        Unshown unshown;
        preview::PreviewIo io(unshown);
        io.stdin_closed = true;
        io.stdout_closed = true;
        preview::PreviewOptions options;
        options.input = stream;
        options.output = folder + "/preview.svg";
        options.picture.pens = conversion.pens;
        preview::PreviewResult drawn = preview::draw_preview(options, io);
        if (drawn.status != 0) {
            failure = without_line_end(drawn.message);
            problem = preview_problem(failure);
        } else {
            statistics = statistics_json(drawn.statistics, optimised);
        }
    }
    if (failure.empty()) {
        // The files are on the disk before the row that calls the job ready: after a power
        // cut, a ready job has its whole stream and picture.
        int error = zmf::sync_file(stream);
        error = error != 0 ? error : zmf::sync_file(folder + "/preview.svg");
        error = error != 0 ? error : zmf::sync_folder_of(stream);
        if (error != 0) {
            failure = std::string("the stream cannot be kept: ") + std::strerror(error);
            problem = keeping_problem(failure);
        }
    }
    std::lock_guard lock(mutex_);
    if (failure.empty()) {
        if (!store_.set_converted(id, static_cast<int64_t>(fs::file_size(stream, ec)),
                                  statistics)) {
            note_unsaved(id, JobState::failed,
                         kept_text(keeping_problem("the converted job cannot be kept")));
        }
    } else {
        save_state(id, JobState::failed, kept_text(problem));
    }
    publish_job(id);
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

std::optional<std::string> Station::job_picture(int64_t id, std::string_view file) {
    if (file != "picture.pdf" && file != "picture.png") {
        return std::nullopt;
    }
    std::optional<std::string> stream = job_file(id, "stream.rd");
    preview::PreviewOptions options;
    std::string title;
    {
        std::lock_guard lock(mutex_);
        std::optional<JobRecord> job = store_.job(id);
        if (!job || !stream) {
            return std::nullopt;
        }
        title = job->name;
        if (Plotter* plotter = plotter_named(job->plotter)) {
            options.picture.pens = plotter->config.pens.table;
        }
    }
    std::string path = job_folder(id) + "/" + std::string(file);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        return path;
    }
    // Drawn outside the station's lock: a large stream takes seconds. Two requests at once
    // each write a whole picture of their own, which takes the name in one step.
    Unshown unshown;
    preview::PreviewIo io(unshown);
    io.stdin_closed = true;
    io.stdout_closed = true;
    io.title = title;
    options.input = *stream;
    options.output = path;
    if (preview::draw_preview(options, io).status != 0) {
        return std::nullopt;
    }
    return path;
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

Reply Station::release(int64_t id, JobState held) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    Plotter* plotter = job ? plotter_named(job->plotter) : nullptr;
    if (!job || plotter == nullptr || job->state != held || plotter->job != id) {
        return !job ? no_job(id)
                    : state_refusal(id, job->state, ", not " + std::string(name_of(held)));
    }
    plotter->released = true;
    plotter->held.notify_all();
    return {200, job_json(*job)};
}

Reply Station::resume(int64_t id) {
    bool paused = false;
    bool interrupted = false;
    {
        std::lock_guard lock(mutex_);
        std::optional<JobRecord> job = store_.job(id);
        paused = job && job->state == JobState::paused;
        interrupted = job && job->state == JobState::interrupted;
    }
    if (paused) {
        return release(id, JobState::paused);
    }
    if (interrupted) {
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

Reply Station::start_plot(int64_t id, bool resume) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    JobState wanted = resume ? JobState::interrupted : JobState::ready;
    if (job->state != wanted) {
        return state_refusal(id, job->state, ", not " + std::string(name_of(wanted)));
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
    live_[id] = Live{};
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

}  // namespace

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
    // A plot that ended well, or that the user stopped, has no problem to keep.
    bool plain = state == JobState::done || (outcome.ending == send::Ending::stopped && !closing);
    save_state(id, state, plain ? std::string() : kept_text(problem));
    if (!progress_kept) {
        std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                     static_cast<long long>(id), store_.error().c_str());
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
    if (!finished) {
        return state_refusal(id, job->state, ": nothing to start again");
    }
    if (!store_.set_progress(id, 0, 0) || !store_.set_state(id, JobState::ready)) {
        std::string why = "the state folder cannot be written (" + store_.error() +
                          "); free some space on it, then try again";
        return error_reply(507, why);
    }
    unsaved_.erase(id);
    std::error_code ec;
    fs::remove(job_folder(id) + "/journal", ec);
    publish_job(id);
    return job_reply(id);
}

Reply Station::as_written(int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<JobRecord> job = store_.job(id);
    if (!job) {
        return no_job(id);
    }
    // An interrupted job's journal goes with the stream it was plotting: it keeps it.
    bool still = job->state == JobState::ready || job->state == JobState::done ||
                 job->state == JobState::stopped;
    if (!still) {
        return state_refusal(id, job->state, ": its stream changes only while it is not plotting");
    }
    std::error_code ec;
    if (!fs::is_regular_file(job_folder(id) + "/written.rd", ec)) {
        return coded_reply(409, "job " + std::to_string(id) + " is not optimised", "not_optimised");
    }
    if (!store_.set_progress(id, 0, 0) || !store_.set_state(id, JobState::converting)) {
        return error_reply(507, "the state folder cannot be written (" + store_.error() +
                                    "); free some space on it, then try again");
    }
    fs::remove(job_folder(id) + "/journal", ec);
    fs::remove(job_folder(id) + "/picture.pdf", ec);
    fs::remove(job_folder(id) + "/picture.png", ec);
    Plotter* plotter = plotter_named(job->plotter);
    Conversion conversion{id, job->kind, {}, {}, false, true};
    if (plotter != nullptr) {
        conversion.pens = plotter->config.pens.table;
    }
    conversions_.push_back(conversion);
    conversion_waiting_.notify_one();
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
    publish_job(id);
    return {200, "{\"id\":" + std::to_string(id) + ",\"deleted\":true}"};
}

}  // namespace rdgl::station
