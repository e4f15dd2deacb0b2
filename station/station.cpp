// The plot station opened and closed, and the lanes that convert its jobs and draw their
// pictures, each work in a process of its own.
#include "station/station.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "send/journal.hpp"
#include "send/model.hpp"
#include "send/stream.hpp"
#include "station/job_worker.hpp"
#include "station/problems.hpp"
#include "station/thread_priority.hpp"

namespace zmf::station {

namespace fs = std::filesystem;

namespace {

// An upload larger than this takes seconds to convert and optimise.
constexpr uint64_t kLargeUpload = uint64_t{1} << 20;

}  // namespace

// Converts jobs and draws their pictures on two lane threads, each work in a process of its own,
// and records how it ended. Station::open takes the folder, opens the store and clears old
// uploads; the constructor then queues again what a stop had cut and starts the lanes.
// queue_conversion and queue_picture fill a lane's queue, work_in_turn empties it, and convert or
// draw runs the work without mutex_ and takes it to record the result. The destructor sets
// closing_ and cancel_work_ to end the lanes, then joins them.
Station::Station(StationConfig config, StateFolder folder, JobStore store, std::string spool,
                 StationEvents& events, const std::vector<int64_t>& interrupted_now)
    : config_(std::move(config)),
      folder_(std::move(folder)),
      spool_(std::move(spool)),
      events_(events),
      store_(std::move(store)) {
    // The plotters come before the jobs, because queueing a conversion and reading a journal both
    // look up the job's plotter for its pens. Each sits behind a unique_ptr, so the pointers
    // plotter_named hands out stay good when the vector grows.
    for (const PlotterConfig& p : config_.plotters) {
        auto plotter = std::make_unique<Plotter>();
        plotter->config = p;
        plotters_.push_back(std::move(plotter));
    }
    // The station itself (with two password checks of 64 MiB at once), the large lane's work
    // and the small lane's all fit in twice the job memory, the service's limit.
    small_lane_.ceiling = config_.job_memory / 4;
    // The flag tells convert that no higher ceiling is left to try. With a job memory of 1 GiB the
    // small lane works within 256 MiB and this one within the whole 1 GiB. Both ceilings must be
    // set before jobs are queued, as queue_conversion reads the small one.
    large_lane_.large = true;
    large_lane_.ceiling = config_.job_memory;
    {
        std::lock_guard lock(mutex_);
        zmf::io::Result<std::vector<JobRecord>> jobs = store_.jobs();
        // Jobs that cannot be read do not keep the station from starting: it says so and queues
        // none.
        if (!jobs.ok()) {
            std::fprintf(stderr, "rdgld: the jobs cannot be read: %s\n", jobs.message().c_str());
        }
        for (const JobRecord& job : jobs.ok() ? jobs.value() : std::vector<JobRecord>{}) {
            if (job.state == JobState::converting) {
                // Cut by the station's stop: converted again (or optimised again from the
                // stream as converted).
                queue_conversion(job);
            } else if (job.state == JobState::interrupted) {
                // Only a job that the opening of the store has just reported as interrupted gets a
                // new problem text. One interrupted earlier keeps its own and has just its figures
                // worked out again.
                bool now = std::find(interrupted_now.begin(), interrupted_now.end(), job.id) !=
                           interrupted_now.end();
                take_journal_figures(job.id, now);
            }
        }
    }
    // The threads start last, when ceilings and queues are ready for them.
    small_lane_.thread = std::thread(&Station::work_in_turn, this, std::ref(small_lane_));
    large_lane_.thread = std::thread(&Station::work_in_turn, this, std::ref(large_lane_));
}

zmf::io::Result<std::unique_ptr<Station>> Station::open(const StationConfig& config,
                                                        StationEvents& events) {
    // The lock comes before all else: without it a second station would open the same database and
    // delete uploads that the first is still receiving.
    zmf::io::Result<StateFolder> folder = StateFolder::take(config.state_dir);
    if (!folder.ok()) {
        return folder.status();
    }
    std::error_code ec;
    fs::path state(config.state_dir);
    fs::create_directories(state / "spool" / "incoming", ec);
    if (ec) {
        return zmf::io::Status::failure("cannot make the state folder '" + state.string() +
                                        "': " + ec.message());
    }
    std::vector<int64_t> interrupted_now;
    zmf::io::Result<JobStore> store =
        JobStore::open((state / "station.db").string(), &interrupted_now);
    if (!store.ok()) {
        return store.status();
    }
    // Uploads that never became jobs are not kept.
    for (const auto& entry : fs::directory_iterator(state / "spool" / "incoming", ec)) {
        // A leftover that cannot be removed is passed over and does not stop the opening.
        fs::remove(entry.path(), ec);
    }
    return std::unique_ptr<Station>(
        new Station(config, std::move(folder.value()), std::move(store.value()),
                    (state / "spool").string(), events, interrupted_now));
}

// Everything is told to stop under the mutex, and the threads are joined after it is released. The
// lanes take the mutex to record a result, so joining them while holding it could wait for ever.
Station::~Station() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (auto& plotter : plotters_) {
            plotter->stop = kClosing;
            plotter->held.notify_all();
            if (plotter->worker.joinable()) {
                // Moved out so that the join below needs neither the mutex nor the plotter's
                // entry.
                workers.push_back(std::move(plotter->worker));
            }
        }
        // Set under the mutex, so that a lane between testing its condition and going to sleep
        // cannot miss the wake-up that follows.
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

std::string Station::job_folder(int64_t id) const {
    return spool_ + "/" + std::to_string(id);
}

std::string Station::incoming_name() {
    return spool_ + "/incoming/upload-" + std::to_string(getpid()) + "-" +
           std::to_string(++incoming_);
}

// Gives nullptr for a plotter that is no longer set up; the callers here then go on with an empty
// pen table.
Station::Plotter* Station::plotter_named(std::string_view name) {
    for (auto& plotter : plotters_) {
        if (plotter->config.name == name) {
            return plotter.get();
        }
    }
    return nullptr;
}

// Works out how far an interrupted plot came and keeps its percent and remaining time in stopped_.
// Without the job's row or a readable stream it returns before it changes anything.
void Station::take_journal_figures(int64_t id, bool stopped_now) {
    std::string folder = job_folder(id);
    std::optional<send::JournalEntry> entry = send::read_journal(folder + "/journal");
    zmf::io::Result<JobRecord> job = store_.job(id);
    rdgl::PenTable pens;
    if (Plotter* plotter = job.ok() ? plotter_named(job->plotter) : nullptr) {
        pens = plotter->config.pens.table;
    }
    send::StreamFile stream;
    zmf::io::Status opened = send::open_stream(folder + "/stream.rd", stream, pens);
    if (!job.ok() || !opened.ok()) {
        send::close_stream(stream);
        return;
    }
    // The journal is the plotter's word: the row's last figure may be older.
    int64_t drawn = job->drawn;
    // The journal counts only when its size and hash match the stream that is there now; otherwise
    // its position would point into a different stream, and the row's figure stands.
    if (entry && entry->stream_size == stream.size && entry->stream_hash == stream.hash &&
        entry->drawn <= stream.size) {
        drawn = static_cast<int64_t>(entry->drawn);
    }
    // Times and size are taken while the stream is open, since the figures below are worked out
    // after it is closed.
    rdgl::TimeTable times = stream.index.times();
    uint64_t size = stream.size;
    send::close_stream(stream);
    Live figures;
    double total = times.total();
    double done = times.at(static_cast<uint64_t>(drawn));
    // The percent goes by time where the stream has any: 50 s done of 200 s is 25, with 150 s
    // remaining. With no time it goes by bytes, 1000 of 4000 again giving 25, and an empty stream
    // gives 0.
    figures.percent = total > 0  ? std::clamp(100.0 * done / total, 0.0, 100.0)
                      : size > 0 ? 100.0 * static_cast<double>(drawn) / static_cast<double>(size)
                                 : 0.0;
    figures.remaining_seconds = std::max(0.0, total - done);
    stopped_[id] = figures;
    if (drawn != job->drawn) {
        // What was drawn must have been sent, so sent is raised along with it: with 500 sent in
        // the row and 800 drawn in the journal, both become 800.
        if (zmf::io::Status kept = store_.set_progress(id, std::max(job->sent, drawn), drawn);
            !kept.ok()) {
            std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                         static_cast<long long>(id), kept.message().c_str());
        }
    }
    if (stopped_now) {
        std::string problem =
            kept_text(station_stopped_problem(drawn, static_cast<int64_t>(size), figures.percent));
        if (zmf::io::Status saved = store_.set_state(id, JobState::interrupted, problem);
            !saved.ok()) {
            note_unsaved(id, JobState::interrupted, problem, saved);
        }
    }
}

void Station::work_in_turn(Lane& lane) {
    yield_to_plots();
    while (true) {
        Work next;
        {
            std::unique_lock lock(mutex_);
            // Closing ends the wait even with work still queued, and is tested first, so that no
            // new work starts then.
            work_waiting_.wait(lock, [&] { return closing_ || !lane.work.empty(); });
            if (closing_) {
                return;  // a job left converting is converted when the station starts again
            }
            next = std::move(lane.work.front());
            lane.work.pop_front();
        }
        // The lock is gone by now, so requests and the other lane go on while this work runs,
        // however long it takes.
        if (const Conversion* conversion = std::get_if<Conversion>(&next)) {
            convert(*conversion, lane);
        } else {
            draw(std::get<PictureOrder>(next), lane);
        }
    }
}

// Call it with mutex_ held, as it changes a queue that the lanes read under that mutex. An upload
// goes to the large lane when it is over 1 MiB, or over what the small lane's ceiling can optimise
// if that is less.
void Station::queue_conversion(const JobRecord& job) {
    preview::NamedPens pens;
    if (Plotter* plotter = plotter_named(job.plotter)) {
        pens = plotter->config.pens;
    }
    std::error_code ec;
    std::string folder = job_folder(job.id);
    uintmax_t size = fs::file_size(folder + "/upload", ec);
    if (ec) {
        // Where the upload is gone, the stream's size decides. If neither can be read, ec stays
        // set and the job goes to the small lane.
        size = fs::file_size(folder + "/stream.rd", ec);
    }
    // Small: what takes a moment, and what half the memory can surely optimise; the rest,
    // one at a time.
    bool large = !ec && size > std::min<uint64_t>(kLargeUpload,
                                                  small_lane_.ceiling / kOptimiserBytesPerByte);
    (large ? large_lane_ : small_lane_)
        .work.push_back(Conversion{job.id, job.kind, job.options, pens, job.as_written});
    // Both lanes wait on this one condition, so waking a single thread might wake the lane that
    // has nothing to do.
    work_waiting_.notify_all();
}

void Station::queue_picture(const JobRecord& job, const std::string& path, std::string_view file) {
    PictureWork work;
    work.folder = job_folder(job.id);
    work.file = std::string(file);
    work.title = job.name;
    if (Plotter* plotter = plotter_named(job.plotter)) {
        work.pens = plotter->config.pens.table;
    }
    // The image and about 40 MiB beside it within the lane's memory.
    uint64_t room = large_lane_.ceiling > (uint64_t{40} << 20)
                        ? (large_lane_.ceiling - (uint64_t{40} << 20)) / 4
                        : 0;
    // Four bytes are reckoned for a pixel. A ceiling of 100 MiB leaves 60 MiB, which is 15728640
    // pixels; 1 GiB is cut to 16000000, and 40 MiB or less still gives 1000000.
    work.max_pixels = std::clamp<uint64_t>(room, 1'000'000, 16'000'000);
    // A picture goes ahead of the waiting conversions, so it waits only for the work now running
    // and for pictures queued after it.
    large_lane_.work.emplace_front(std::in_place_type<PictureOrder>, PictureOrder{path, work});
    work_waiting_.notify_all();
}

// Runs one conversion to its end and settles the job's state. A cancelled work or one passed to
// the large lane leaves the job converting and publishes nothing, as its state has not changed.
void Station::convert(const Conversion& conversion, Lane& lane) {
    int64_t id = conversion.id;
    ConversionWork work{job_folder(id), conversion.kind, conversion.options, conversion.pens,
                        conversion.as_written};
    WorkEnd end = run_work(work, {config_.worker_program, lane.ceiling}, cancel_work_);
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<work_end::Cancelled>(end)) {
        return;  // still converting: done again at the next start
    }
    const auto* past_ceiling = std::get_if<work_end::OutOfMemory>(&end);
    if (past_ceiling != nullptr && !lane.large) {
        // Tried again with the whole ceiling, in its turn among the large ones.
        large_lane_.work.push_back(conversion);
        work_waiting_.notify_all();
        return;
    }
    const auto* broken = std::get_if<work_end::Broken>(&end);
    // The ways of ending come down to a converted job or a problem. Cancelled has returned above,
    // so once memory and a broken process are ruled out, only Done is left for std::get.
    std::variant<ConvertedJob, Problem> result =
        past_ceiling != nullptr ? memory_problem(past_ceiling->step, lane.ceiling)
        : broken != nullptr     ? work_problem(broken->why)
                                : conversion_result_of(std::get<work_end::Done>(end).result);
    if (const ConvertedJob* converted = std::get_if<ConvertedJob>(&result)) {
        // A conversion whose result cannot be stored is noted as failed, for the row would
        // otherwise go on saying that it is converting.
        if (zmf::io::Status kept =
                store_.set_converted(id, converted->total, converted->statistics);
            !kept.ok()) {
            note_unsaved(id, JobState::failed,
                         kept_text(keeping_problem("the converted job cannot be kept")), kept);
        }
    } else {
        const Problem& problem = std::get<Problem>(result);
        std::fprintf(stderr, "rdgld: job %lld: %s\n", static_cast<long long>(id),
                     problem.message.c_str());
        save_state(id, JobState::failed, kept_text(problem));
    }
    publish_job(id);
}

// Unlike convert, it does not try again when memory runs out, since pictures are queued in the
// large lane, which has the highest ceiling already. An empty failed means that the picture was
// drawn.
void Station::draw(const PictureOrder& order, Lane& lane) {
    WorkEnd end = run_work(order.work, {config_.worker_program, lane.ceiling}, cancel_work_);
    std::string failed;
    if (std::holds_alternative<work_end::OutOfMemory>(end)) {
        failed = memory_problem("picture", lane.ceiling).message;
    } else if (std::holds_alternative<work_end::Cancelled>(end)) {
        failed = "the station is closing";
    } else if (const auto* broken = std::get_if<work_end::Broken>(&end)) {
        failed = broken->why;
    } else if (std::variant<DrawnPicture, Problem> drawn =
                   picture_result_of(std::get<work_end::Done>(end).result);
               std::holds_alternative<Problem>(drawn)) {
        failed = std::get<Problem>(drawn).message;
    }
    std::lock_guard lock(mutex_);
    PictureState& state = pictures_[order.path];
    state.drawing = false;
    state.failed = failed;
    // Wakes every waiter, as they may be waiting for different pictures, and only after this one's
    // state is set.
    picture_drawn_.notify_all();
}

}  // namespace zmf::station
