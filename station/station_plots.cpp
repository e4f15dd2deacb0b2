// The station's plots: a plotter probed, a job plotted on its plotter's thread through the
// sender's engine, held for a pause or a pen and let go on, stopped, and its ending recorded.
#include <cstdio>
#include <filesystem>

#include "io/message_sink.hpp"
#include "send/journal.hpp"
#include "send/model.hpp"
#include "send/stream.hpp"
#include "station/problems.hpp"
#include "station/station.hpp"

namespace zmf::station {

namespace fs = std::filesystem;

namespace {

// Messages of a run that the station does not show as they come: the run's result carries
// the one that matters.
class Unshown final : public zmf::io::MessageSink {
  public:
    void say(zmf::io::Severity, std::string_view) override {}
};

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The instruction that keeps an interrupted job in folder from going on where its journal
// says the plotter had drawn (one before that point whose effect a resume cannot restore);
// nothing where it can go on, or where the sender is left to say what is wrong.
std::optional<std::string> unfollowed_before_resume(const std::string& folder) {
    std::optional<send::JournalEntry> entry = send::read_journal(folder + "/journal");
    if (!entry || entry->drawn == 0) {
        return std::nullopt;
    }
    send::StreamFile stream;
    zmf::io::Status opened = send::open_stream(folder + "/stream.rd", stream);
    std::optional<std::string> unfollowed;
    if (opened.ok() && stream.size == entry->stream_size && stream.hash == entry->stream_hash &&
        entry->drawn < stream.size) {
        send::ResumePoint point = send::resume_point(stream, entry->drawn);
        if (!point.unfollowed.empty()) {
            unfollowed = point.unfollowed;
        }
    }
    send::close_stream(stream);
    return unfollowed;
}

// Who plots on the port, where another program's plot there stops this one; nothing when the
// port is free (or fails otherwise, which the plot itself reports).
std::optional<std::string> port_holder_words(const std::string& path) {
    send::Port port;
    zmf::io::Status opened = send::open_port(path, port, send::DevicePolicy::plotter_port_only, 0);
    send::close_port(port);
    if (opened.fault() != zmf::io::Fault::busy) {
        return std::nullopt;
    }
    std::string words = opened.message();
    constexpr std::string_view kProgram = "rdglsend: ";
    if (words.rfind(kProgram, 0) == 0) {
        words.erase(0, kProgram.size());
    }
    return without_line_end(words);
}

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
        wait_for_word(lock);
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
            wait_for_word(lock);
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
    // Until someone lets the plot go on, or stops it.
    void wait_for_word(std::unique_lock<std::mutex>& lock) {
        while (!plotter_.released && plotter_.stop == 0) {
            plotter_.held.wait_for(lock, std::chrono::milliseconds(200));
        }
    }

    Station& station_;
    Station::Plotter& plotter_;
    int64_t id_;
};

Answer<PlotterView> Station::probe(std::string_view name) {
    Plotter* plotter = nullptr;
    {
        std::lock_guard lock(mutex_);
        plotter = plotter_named(name);
        if (plotter == nullptr) {
            return refused::NoPlotter{std::string(name)};
        }
        if (plotter->job != 0 || plotter->probing) {
            return refused::PlotterBusy{std::string(name)};
        }
        plotter->probing = true;
        plotter->stop = 0;
        publish_plotter(*plotter);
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
    publish_plotter(*plotter);
    if (!outcome.probe) {
        return refused::ProbeFailed{without_line_end(outcome.message)};
    }
    return view_of(*plotter);
}

void Station::stop_probes() {
    std::lock_guard lock(mutex_);
    for (auto& plotter : plotters_) {
        if (plotter->probing) {
            plotter->stop = kClosing;
        }
    }
}

Answer<JobView> Station::plot(int64_t id) {
    return start_plot(id, false);
}

Answer<JobView> Station::pause(int64_t id) {
    return with_job(id, JobAction::pause, [&](JobRecord& job) -> Answer<JobView> {
        Plotter* plotter = plotter_named(job.plotter);
        if (plotter == nullptr || plotter->job != id) {
            return refused::WrongState{id, job.state, JobAction::pause};
        }
        plotter->pause = true;
        if (job.state == JobState::plotting) {
            // Until the plotter holds: a pause asked at a pen change holds once the pen is in.
            save_state(id, JobState::pausing);
            publish_job(id);
        }
        zmf::io::Result<JobRecord> now = store_.job(id);
        return view_of(now.ok() ? now.value() : job);
    });
}

Answer<JobView> Station::stop(int64_t id) {
    return with_job(id, JobAction::stop, [&](JobRecord& job) -> Answer<JobView> {
        Plotter* plotter = plotter_named(job.plotter);
        if (plotter == nullptr || plotter->job != id) {
            return refused::WrongState{id, job.state, JobAction::stop};
        }
        plotter->stop = kAskedToStop;
        plotter->held.notify_all();
        return view_of(job);
    });
}

Answer<JobView> Station::release(int64_t id, JobAction asked, JobState held, PenChoice choice) {
    return with_job(id, asked, [&](JobRecord& job) -> Answer<JobView> {
        Plotter* plotter = plotter_named(job.plotter);
        if (plotter == nullptr || job.state != held || plotter->job != id) {
            return refused::WrongState{id, job.state, asked};
        }
        if (choice == PenChoice::skip && !live_[id].skippable) {
            return refused::PenNotSkippable{id, live_[id].asked_pen};
        }
        plotter->choice = choice;
        plotter->released = true;
        plotter->held.notify_all();
        return view_of(job);
    });
}

Answer<JobView> Station::resume(int64_t id) {
    Answer<JobState> state = with_job(id, JobAction::resume,
                                      [](JobRecord& job) -> Answer<JobState> { return job.state; });
    if (!state.ok()) {
        return state.refusal();
    }
    if (state.value() == JobState::paused) {
        return release(id, JobAction::resume, JobState::paused);
    }
    // Interrupted, or stopped by someone: its journal says where it goes on. The stream up to
    // there is read outside the lock.
    if (std::optional<std::string> unfollowed = unfollowed_before_resume(job_folder(id))) {
        return refused::NotResumable{id, *unfollowed};
    }
    return start_plot(id, true);
}

Answer<JobView> Station::carry_on(int64_t id) {
    return release(id, JobAction::carry_on, JobState::pen_change);
}

Answer<JobView> Station::skip_pen(int64_t id) {
    return release(id, JobAction::skip_pen, JobState::pen_change, PenChoice::skip);
}

Answer<JobView> Station::stop_here(int64_t id) {
    return release(id, JobAction::stop_here, JobState::pen_change, PenChoice::stop_here);
}

std::optional<Refusal> Station::plotter_refusal(Plotter* plotter, const JobRecord& job) {
    if (plotter == nullptr) {
        return refused::PlotterGone{job.plotter};
    }
    if (plotter->job != 0) {
        return refused::PlotterPlotting{job.plotter, plotter->job};
    }
    if (plotter->probing) {
        return refused::PlotterProbed{job.plotter};
    }
    if (plotter->worker.joinable()) {
        plotter->worker.join();  // a plot that has ended
    }
    if (std::optional<std::string> holder = port_holder_words(plotter->config.device.port)) {
        return refused::PortBusy{job.plotter, *holder};
    }
    return std::nullopt;
}

Answer<JobView> Station::start_plot(int64_t id, bool resume) {
    JobAction asked = resume ? JobAction::resume : JobAction::plot;
    return with_job(id, asked, [&](JobRecord& job) -> Answer<JobView> {
        // A paused plot goes on where it holds, not from its journal.
        if (job.state == JobState::paused) {
            return refused::WrongState{id, job.state, asked};
        }
        Plotter* plotter = plotter_named(job.plotter);
        if (std::optional<Refusal> refusal = plotter_refusal(plotter, job)) {
            return *refusal;
        }
        // The plot starts only where its state can be kept: a plot the station cannot record
        // could neither be followed nor resumed.
        zmf::io::Status saved = resume ? zmf::io::Status() : store_.set_progress(id, 0, 0);
        if (saved.ok()) {
            saved = store_.set_state(id, JobState::plotting);
        }
        if (!saved.ok()) {
            refused::NotWritten unwritten{refused::NotWritten::What::state_folder, saved.message(),
                                          refused::NotWritten::Then::press_plot};
            unsaved_[id] = {job.state, refusal_text(unwritten)};
            publish_job(id);
            return unwritten;
        }
        unsaved_.erase(id);
        std::error_code ec;
        if (!resume) {
            fs::remove(job_folder(id) + "/journal", ec);
        }
        plotter->job = id;
        plotter->stop = 0;
        live_[id] = resume && stopped_.count(id) ? stopped_[id] : Live{};
        stopped_.erase(id);
        if (resume) {
            // The pens a plot left out before it stopped stay left out, as its journal says.
            std::optional<send::JournalEntry> entry =
                send::read_journal(job_folder(id) + "/journal");
            live_[id].skipped_pens = entry ? entry->skipped_pens : std::vector<int>{};
        }
        plotter->worker = std::thread(&Station::run_plot, this, std::ref(*plotter), id, resume);
        publish_job(id);
        publish_plotter(*plotter);
        return job_now(id);
    });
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
    if (++ticks % 4 == 0) {
        zmf::io::Status kept =
            store_.set_progress(id, static_cast<int64_t>(p.sent), static_cast<int64_t>(p.drawn));
        if (!kept.ok() && !unsaved) {
            // The plot goes on (its journal is a file of its own); said once.
            unsaved = true;
            std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                         static_cast<long long>(id), kept.message().c_str());
        }
    }
    events_.progress(id, p);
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
    events_.progress(id, last);
    zmf::io::Result<JobRecord> before = store_.job(id);
    int64_t sent =
        std::max<int64_t>(before.ok() ? before->sent : 0, static_cast<int64_t>(last.sent));
    int64_t drawn =
        std::max<int64_t>(before.ok() ? before->drawn : 0, static_cast<int64_t>(last.drawn));
    zmf::io::Status progress_kept = store_.set_progress(id, sent, drawn);
    bool closing = plotter.stop == kClosing;
    Problem problem = plot_problem(outcome.ending, outcome.details,
                                   without_line_end(outcome.message), plotter.config, closing);
    JobState state = state_after(outcome.ending, closing, resume);
    add_skipped_pens(problem, plotter.config, outcome.summary.skipped_pens);
    // A plot that ended well keeps its report; one that the user stopped has no problem to
    // keep.
    bool plain = outcome.ending == send::Ending::stopped && !closing;
    std::string kept = state == JobState::done
                           ? kept_text(plot_report(outcome.summary, plotter.config))
                       : plain ? std::string()
                               : kept_text(problem);
    save_state(id, state, kept);
    if (!progress_kept.ok()) {
        std::fprintf(stderr, "rdgld: job %lld: its progress cannot be kept: %s\n",
                     static_cast<long long>(id), progress_kept.message().c_str());
    }
    if (state == JobState::interrupted) {
        stopped_[id] = live_[id];  // its share drawn and time left, for Resume
    }
    live_.erase(id);
    plotter.job = 0;
    publish_job(id);
    publish_plotter(plotter);
}

}  // namespace zmf::station
