// What the station shows of its jobs and plotters, and how it tells each change: a job as its
// row stands with the figures of its plot beside it, and what the database could not be told.
#include <cstdio>

#include "io/character_device.hpp"
#include "station/pen_colours.hpp"
#include "station/station.hpp"

namespace zmf::station {

std::string_view name_of(PlotterState state) {
    switch (state) {
        case PlotterState::busy:
            return "busy";
        case PlotterState::probing:
            return "probing";
        case PlotterState::plotting:
            return "plotting";
        case PlotterState::pausing:
            return name_of(JobState::pausing);
        case PlotterState::paused:
            return name_of(JobState::paused);
        case PlotterState::pen_change:
            return name_of(JobState::pen_change);
        case PlotterState::idle:
            break;
    }
    return "idle";
}

JobView Station::view_of(const JobRecord& job) {
    JobView view;
    view.record = job;
    auto unsaved = unsaved_.find(job.id);
    view.state = unsaved == unsaved_.end() ? job.state : unsaved->second.state;
    const Plotter* plotter = plotter_named(job.plotter);
    auto live = live_.find(job.id);
    auto stopped = stopped_.find(job.id);
    if (live != live_.end()) {
        const Live& now = live->second;
        // The pen to put in, apart from the pen in hand that progress reports: a late
        // progress event cannot change what the prompt asks for.
        bool asking = job.state == JobState::pen_change;
        view.pen = asking ? now.asked_pen : now.pen;
        if (asking) {
            view.prompt = JobView::Prompt{now.asked_pen, now.skippable, std::nullopt};
            if (plotter != nullptr) {
                view.prompt->colour = pen_colour_name(plotter->config, now.asked_pen);
            }
        }
        for (int pen : plotter != nullptr ? now.skipped_pens : std::vector<int>{}) {
            view.skipped_pens.push_back({pen, pen_colour_name(plotter->config, pen)});
        }
        view.figures = JobView::Figures{now.remaining_seconds, now.percent};
    } else if (stopped != stopped_.end() && job.state == JobState::interrupted) {
        view.figures = JobView::Figures{stopped->second.remaining_seconds, stopped->second.percent};
    }
    const std::string& kept = unsaved != unsaved_.end() ? unsaved->second.kept : job.error;
    if (!kept.empty()) {
        // For a plot that drew all, its report (how much and how long), which is no problem.
        Problem problem = read_problem(kept);
        if (job.state == JobState::done && problem.code == "all_drawn") {
            view.report = std::move(problem);
        } else {
            view.problem = std::move(problem);
        }
    }
    return view;
}

PlotterView Station::view_of(const Plotter& plotter) {
    PlotterView view;
    view.config = plotter.config;
    view.job = plotter.job;
    view.probed = plotter.probed;
    if (plotter.job != 0) {
        view.state = plotter_state_with(plotter.job);
    } else if (plotter.probing) {
        view.state = PlotterState::probing;
    } else {
        // Another program's plot on the port.
        view.busy_with = zmf::io::port_holder(plotter.config.device.port);
        view.state = view.busy_with.empty() ? PlotterState::idle : PlotterState::busy;
    }
    return view;
}

PlotterState Station::plotter_state_with(int64_t id) {
    zmf::io::Result<JobRecord> job = store_.job(id);
    auto unsaved = unsaved_.find(id);
    JobState state = unsaved != unsaved_.end() ? unsaved->second.state
                     : job.ok()                ? job->state
                                               : JobState::plotting;
    // A plotter holding its job's plot says so: paused, or waiting for a pen.
    switch (state) {
        case JobState::pausing:
            return PlotterState::pausing;
        case JobState::paused:
            return PlotterState::paused;
        case JobState::pen_change:
            return PlotterState::pen_change;
        default:
            return PlotterState::plotting;
    }
}

Answer<JobRecord> Station::job_record(int64_t id) {
    zmf::io::Result<JobRecord> job = store_.job(id);
    if (job.ok()) {
        return std::move(job.value());
    }
    if (job.status().fault() == zmf::io::Fault::missing) {
        return refused::NoJob{id};
    }
    return refused::StoreFailed{refused::StoreFailed::Step::read_job, job.message()};
}

Answer<JobView> Station::job_now(int64_t id) {
    zmf::io::Result<JobRecord> job = store_.job(id);
    if (!job.ok()) {
        return refused::StoreFailed{refused::StoreFailed::Step::read_job, job.message()};
    }
    return view_of(job.value());
}

void Station::publish_job(int64_t id) {
    zmf::io::Result<JobRecord> job = store_.job(id);
    if (job.ok()) {
        events_.job_changed(view_of(job.value()));
        // The plotter of a job it is plotting shows the job's state as its own.
        for (const auto& plotter : plotters_) {
            if (plotter->job == id) {
                publish_plotter(*plotter);
            }
        }
    } else if (job.status().fault() == zmf::io::Fault::missing) {
        events_.job_removed(id);
    } else {
        // The job is there: its row cannot be read just now, and its next change tells it.
        std::fprintf(stderr, "rdgld: job %lld cannot be read: %s\n", static_cast<long long>(id),
                     job.message().c_str());
    }
}

void Station::publish_plotter(const Plotter& plotter) {
    events_.plotter_changed(view_of(plotter));
}

void Station::save_state(int64_t id, JobState state, const std::string& kept) {
    if (zmf::io::Status saved = store_.set_state(id, state, kept); !saved.ok()) {
        note_unsaved(id, state, kept, saved);
    } else {
        unsaved_.erase(id);
    }
}

void Station::note_unsaved(int64_t id, JobState state, const std::string& kept,
                           const zmf::io::Status& why) {
    std::string words = "the state folder cannot be written (" + why.message() + ")";
    std::fprintf(stderr, "rdgld: job %lld: %s\n", static_cast<long long>(id), words.c_str());
    unsaved_[id] = {state, kept.empty() ? words : kept + "; " + words};
}

std::vector<PlotterView> Station::plotters() {
    std::lock_guard lock(mutex_);
    std::vector<PlotterView> views;
    for (const auto& plotter : plotters_) {
        views.push_back(view_of(*plotter));
    }
    return views;
}

Answer<std::vector<JobView>> Station::jobs() {
    std::lock_guard lock(mutex_);
    zmf::io::Result<std::vector<JobRecord>> jobs = store_.jobs();
    if (!jobs.ok()) {
        return refused::StoreFailed{refused::StoreFailed::Step::read_jobs, jobs.message()};
    }
    std::vector<JobView> views;
    for (const JobRecord& job : jobs.value()) {
        views.push_back(view_of(job));
    }
    return views;
}

Answer<JobView> Station::job(int64_t id) {
    std::lock_guard lock(mutex_);
    Answer<JobRecord> job = job_record(id);
    if (!job.ok()) {
        return job.refusal();
    }
    return view_of(job.value());
}

}  // namespace zmf::station
