// The API's JSON of jobs, plotters and progress.
#include "station/api_json.hpp"

#include <boost/json.hpp>

#include "station/pen_colours.hpp"
#include "station/problems.hpp"

namespace zmf::station {

namespace json = boost::json;

namespace {

// Pairs may hold a name twice, a JSON object cannot: the later value replaces the earlier.
json::object options_object(const zmf::requests::Pairs& options) {
    json::object out;
    for (const auto& [name, value] : options) {
        out[name] = value;
    }
    return out;
}

// The figures are read once; a row whose figures cannot be read (written by hand, say) shows
// none.
json::value statistics_of(const JobRecord& job) {
    if (job.statistics.empty()) {
        return nullptr;
    }
    // With an error code, parse reports bad text instead of throwing. One unreadable row thus
    // costs that job its figures and not the whole list of jobs its answer.
    boost::system::error_code unreadable;
    json::value statistics = json::parse(job.statistics, unreadable);
    // Text that is good JSON but no object, such as 7 or [1], counts as unreadable too.
    // "statistics" is therefore an object or null, and nothing else.
    if (unreadable || !statistics.is_object()) {
        return nullptr;
    }
    return statistics;
}

// The pens whose lines a plot left out, each with its colour: [{"pen": 3, "colour": "green"}].
json::array skipped_json(const std::vector<SkippedPen>& pens) {
    json::array out;
    for (const SkippedPen& skipped : pens) {
        out.push_back(json::object{{"pen", skipped.pen}, {"colour", skipped.colour}});
    }
    return out;
}

// Where the plot is: the share of its time drawn and the time left; for a ready job, the
// time its plot takes.
void put_figures(json::object& out, const JobView& job, const json::value& statistics) {
    // Live figures come first. Without them only a job whose row is ready gets
    // "remaining_seconds", copied from the "seconds" of its statistics, and it gets no "percent".
    // In any other case both keys are missing, which a reader must allow for.
    if (job.figures) {
        out["remaining_seconds"] = job.figures->remaining_seconds;
        out["percent"] = job.figures->percent;
    } else if (job.record.state == JobState::ready && statistics.is_object()) {
        if (const json::value* seconds = statistics.as_object().if_contains("seconds")) {
            out["remaining_seconds"] = *seconds;
        }
    }
}

// Joins texts that are already JSON, so each item of a list is written exactly as it is when asked
// for alone.
template <typename View>
std::string list_of(const std::vector<View>& views) {
    std::string body = "[";
    for (const View& view : views) {
        // A length of 1 means that only the bracket is there, as each item adds at least its
        // braces. The comma so goes before every item but the first, and an empty list gives [].
        if (body.size() > 1) {
            body += ',';
        }
        // Decided at compile time, so that each list compiles only the call that fits its view. A
        // view of a third type would go to plotter_json and fail to compile there.
        if constexpr (std::is_same_v<View, JobView>) {
            body += job_json(view);
        } else {
            body += plotter_json(view);
        }
    }
    return body + "]";
}

}  // namespace

// Keys that do not apply are left out, such as "prompt_pen" without a prompt or "skipped_pens"
// when no pen was skipped; "statistics" is always there, if only as null. "state" comes from the
// view and not from the row, and the two may differ.
std::string job_json(const JobView& job) {
    const JobRecord& row = job.record;
    json::object out;
    out["id"] = row.id;
    out["name"] = row.name;
    out["plotter"] = row.plotter;
    out["kind"] = name_of(row.kind);
    out["state"] = name_of(job.state);
    out["position"] = row.position;
    out["options"] = options_object(row.options);
    out["sent"] = row.sent;
    out["drawn"] = row.drawn;
    out["total"] = row.total;
    out["pen"] = job.pen;
    if (job.prompt) {
        // The pen to put in, apart from the pen in hand that progress reports.
        out["prompt_pen"] = job.prompt->pen;
        out["prompt_skippable"] = job.prompt->skippable;
        if (job.prompt->colour) {
            out["prompt_pen_colour"] = *job.prompt->colour;
        }
    }
    if (!job.skipped_pens.empty()) {
        out["skipped_pens"] = skipped_json(job.skipped_pens);
    }
    // Parsed once and used twice. put_figures has to run before the value is moved into the
    // object, since afterwards there would be no "seconds" left to read.
    json::value statistics = statistics_of(row);
    put_figures(out, job, statistics);
    out["statistics"] = std::move(statistics);
    // The station's own words for the API, and the problem's code for the page to word.
    if (job.report) {
        // A report wins over a problem, and its message stays inside "report". The top-level
        // "error" is thus written only for a problem, and a client can take it as the sign of one.
        json::object report = problem_json(*job.report);
        report["message"] = job.report->message;
        out["report"] = std::move(report);
    } else if (job.problem) {
        out["error"] = problem_text(*job.problem);
        out["problem"] = problem_json(*job.problem);
    }
    return json::serialize(out);
}

std::string plotter_json(const PlotterView& plotter) {
    json::object out;
    out["name"] = plotter.config.name;
    out["uri"] = plotter.config.uri;
    out["state"] = name_of(plotter.state);
    // 0 stands for no job, and the key is then left out.
    if (plotter.job != 0) {
        out["job"] = plotter.job;
    }
    out["pens"] = pens_json(plotter.config);
    out["pen_map"] = default_pen_map(plotter.config);
    if (!plotter.busy_with.empty()) {
        out["busy_with"] = plotter.busy_with;  // another program's plot on the port
    }
    out["pen_change"] = plotter.config.pen_changes;
    if (plotter.probed) {
        json::object probe;
        // Each of the five answers keeps its key, with null where the plotter gave none. No
        // "probe" at all means instead that the view holds no probe's result.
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

// The keys are named as in job_json, so a page can lay these figures over the job of the same id
// without asking for the job again.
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

// job_json writes no "deleted", so this key tells a removal from a change. The answer to a DELETE
// and the event of a removal both use this text.
std::string removed_json(int64_t id) {
    json::object gone;
    gone["id"] = id;
    gone["deleted"] = true;
    return json::serialize(gone);
}

std::string list_json(const std::vector<JobView>& jobs) {
    return list_of(jobs);
}

std::string list_json(const std::vector<PlotterView>& plotters) {
    return list_of(plotters);
}

// The event carries the whole job, in the same text as the API's answer, so a listener can replace
// what it holds rather than merge.
void EventJson::job_changed(const JobView& job) {
    log_.publish("job", job_json(job));
}

// Published as a "job" event like a change, so whoever listens for "job" must look for "deleted"
// before reading the other keys.
void EventJson::job_removed(int64_t id) {
    log_.publish("job", removed_json(id));
}

void EventJson::plotter_changed(const PlotterView& plotter) {
    log_.publish("plotter", plotter_json(plotter));
}

void EventJson::progress(int64_t id, const send::PlotProgress& progress) {
    log_.publish("progress", progress_json(id, progress));
}

}  // namespace zmf::station
