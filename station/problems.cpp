// Problems, with their codes.
#include "station/problems.hpp"

#include <string_view>

#include "station/pen_colours.hpp"

namespace zmf::station {

namespace json = boost::json;

namespace {

// The seconds the plotter may take nothing before the sender stops (--timeout, 30 unless the
// plotter's URI sets it).
double silence_allowed(const PlotterConfig& plotter) {
    return plotter.device.settings.timeout;
}

}  // namespace

// problem_json leaves the message out, so it is added here for read_problem to find again. "code"
// and "message" share one object with the problem's values, so no value may use either name: it
// would be overwritten here and taken out on reading.
std::string kept_text(const Problem& problem) {
    json::object kept = problem_json(problem);
    kept["message"] = problem.message;
    return json::serialize(kept);
}

Problem read_problem(const std::string& kept) {
    // Each early return below hands back this fallback: the whole kept text as the message of a
    // "failed" problem. problem_text has no sentence for that code and so shows the message
    // itself, which keeps a plain text from the store readable.
    Problem problem{"failed", {}, kept};
    // The empty test must come first, since front() of an empty string is undefined.
    if (kept.empty() || kept.front() != '{') {
        return problem;
    }
    // With an error code given, a text that begins with a brace but is no valid JSON is reported
    // through ec instead of thrown, and stays a plain message.
    boost::system::error_code ec;
    json::value value = json::parse(kept, ec);
    if (ec || !value.is_object()) {
        return problem;
    }
    // A copy, because members are erased from it below. code and message point into this copy, so
    // both must be read out before the first erase.
    json::object object = value.as_object();
    const json::value* code = object.if_contains("code");
    const json::value* message = object.if_contains("message");
    if (code == nullptr || !code->is_string()) {
        return problem;
    }
    problem.code = code->as_string().c_str();
    problem.message =
        message != nullptr && message->is_string() ? message->as_string().c_str() : "";
    // What remains after the two erasures is the details alone, so that kept_text of the problem
    // read gives the same members again.
    object.erase("code");
    object.erase("message");
    problem.values = std::move(object);
    return problem;
}

// The code is set after the values are copied, so it wins over a value of the same name. The
// message is not included; kept_text adds it where it is wanted.
json::object problem_json(const Problem& problem) {
    json::object out = problem.values;
    out["code"] = problem.code;
    return out;
}

// Endings that name their own cause are settled in the switch; the vaguer ones break out of it and
// are told apart by the details. closing matters for a stopped plot alone: it separates a station
// shutting down from a plot that was stopped for itself.
Problem plot_problem(send::Ending ending, const send::EndingDetails& details,
                     const std::string& message, const PlotterConfig& plotter, bool closing) {
    std::string port = plotter.device.port;
    switch (ending) {
        case send::Ending::stopped:
            return closing ? Problem{"station_closed", {}, "the station was closed"}
                           : Problem{"stopped", {}, message};
        case send::Ending::not_resumable:
            return {"not_resumable", {{"instruction", details.instruction}}, message};
        case send::Ending::device_busy:
            return {"port_busy", {{"port", port}, {"holder", details.holder}}, message};
        case send::Ending::usage:
        case send::Ending::device_refused:
            return {"port_refused", {{"port", port}}, message};
        case send::Ending::device_missing:
            return {"port_missing", {{"port", port}}, message};
        case send::Ending::device_gone:
            return {"port_gone", {{"port", port}}, message};
        case send::Ending::stalled:
            return {"plotter_silent", {{"seconds", silence_allowed(plotter)}}, message};
        case send::Ending::done:
        case send::Ending::failed:
        case send::Ending::hung_up:
            break;
    }
    // The order decides where both details are set: a plotter that gave no answer is reported
    // before an error number, and the general plot_failed is left for when neither is known.
    if (details.no_answer_seconds) {
        return {"plotter_no_answer", {{"seconds", *details.no_answer_seconds}}, message};
    }
    if (details.plotter_error) {
        return {"plotter_error", {{"number", *details.plotter_error}}, message};
    }
    return {"plot_failed", {}, message};
}

Problem metafile_problem(zmf::driver::ConversionFailure failure, const std::string& message) {
    switch (failure) {
        case zmf::driver::ConversionFailure::incompatible:
            return {"metafile_incompatible", {}, message};
        case zmf::driver::ConversionFailure::input_open:
        case zmf::driver::ConversionFailure::input_read:
            return {"metafile_unreadable", {}, message};
        case zmf::driver::ConversionFailure::output_open:
        case zmf::driver::ConversionFailure::output_write:
            return {"stream_unwritable", {}, message};
        default:
            // Any failure not named above counts as a refusal of the metafile's content. Its
            // message is also stored as "reason", since problem_text builds its sentence from the
            // values and not from the message.
            return {"metafile_refused", {{"reason", message}}, message};
    }
}

Problem preview_problem(const std::string& message) {
    // The match is on the wording of the message, so a change to that phrase where it is made
    // would turn no_plot into preview_failed.
    if (message.find("is no plotter stream") != std::string::npos) {
        return {"no_plot", {}, message};
    }
    return {"preview_failed", {}, message};
}

// The reason is what follows the last ": ", so "cannot write a: No space left on device" gives "No
// space left on device"; a message without that separator is its own reason.
Problem keeping_problem(const std::string& message) {
    std::size_t colon = message.rfind(": ");
    std::string reason = colon == std::string::npos ? message : message.substr(colon + 2);
    return {"cannot_keep", {{"reason", reason}}, message};
}

Problem memory_problem(const std::string& step, uint64_t ceiling) {
    // The shift turns bytes into whole MiB, rounded down: 201326592 gives 192. The cast to int64_t
    // matters, as value_text has no case for unsigned numbers and would leave the figure out of
    // the sentence.
    json::object values{{"step", step}, {"ceiling_mib", static_cast<int64_t>(ceiling >> 20)}};
    // When optimising ran out of memory the converted stream already exists and can still be
    // plotted. offers_as_converted looks for this key's presence, not its value, so it must be
    // absent for other steps rather than false.
    if (step == "optimise") {
        values["as_converted"] = true;
    }
    return {"memory_ceiling", std::move(values),
            "the job's " + (step.empty() ? std::string("work") : step) + " needed more than " +
                std::to_string(ceiling >> 20) + " MiB of memory"};
}

// A finished plot is reported in the same form as a problem. Its code stays "all_drawn" even when
// pens were skipped; the skipped pens and the point of resuming are added as values only where
// there are any.
Problem plot_report(const send::PlotSummary& summary, const PlotterConfig& plotter) {
    json::object values;
    values["seconds"] = summary.seconds;
    values["held_seconds"] = summary.held_seconds;
    Problem report{"all_drawn", std::move(values),
                   send::done_words(summary, plotter.pens.named_colours)};
    add_skipped_pens(report, plotter, summary.skipped_pens);
    if (summary.resumed_at_percent) {
        report.values["resumed_at_percent"] = *summary.resumed_at_percent;
    }
    return report;
}

void add_skipped_pens(Problem& problem, const PlotterConfig& plotter,
                      const std::vector<int>& pens) {
    // Without skipped pens the key is left out altogether, rather than set to an empty list.
    if (pens.empty()) {
        return;
    }
    json::array skipped;
    for (int pen : pens) {
        skipped.push_back(json::object{{"pen", pen}, {"colour", pen_colour_name(plotter, pen)}});
    }
    problem.values["skipped_pens"] = std::move(skipped);
}

bool offers_as_converted(const Problem& problem) {
    return problem.code == "memory_ceiling" && problem.values.contains("as_converted");
}

// why goes into the message alone: problem_text has a fixed sentence for this code and does not
// show it.
Problem work_problem(const std::string& why) {
    return {"work_failed", {}, "the job's conversion ended unexpectedly (" + why + ")"};
}

Problem station_stopped_problem(int64_t drawn, int64_t total, double percent) {
    return {"station_stopped",
            {{"drawn", drawn}, {"total", total}, {"percent", percent}},
            "the station stopped while plotting"};
}

namespace {

// What a value of a problem says, as text.
std::string value_text(const json::object& values, const char* name) {
    // A missing value, or one of a kind not handled below, becomes empty text, so that a kept
    // problem lacking a detail still gives a sentence. Numbers meant for a sentence must therefore
    // be int64 or double.
    const json::value* v = values.if_contains(name);
    if (v == nullptr) {
        return "";
    }
    if (v->is_string()) {
        return std::string(v->as_string());
    }
    if (v->is_int64()) {
        return std::to_string(v->as_int64());
    }
    if (v->is_double()) {
        char text[32];
        // Fractions are rounded to a whole number: 33.4 per cent reads "33", and 99.6 reads "100".
        std::snprintf(text, sizeof text, "%.0f", v->as_double());
        return text;
    }
    return "";
}

// A message of an older station, or of a program: without the program's name.
std::string without_program(std::string message) {
    for (std::string_view program :
         {"rdglsend: ", "rdgl2svg: ", "rdglopt: ", "zmf2rd: ", "rdgld: "}) {
        // rfind from position 0 matches at the very start only. The loop goes on after a cut, so
        // prefixes standing in the list's order all go: "rdglsend: rdgl2svg: x" becomes "x", but
        // "rdgl2svg: rdglsend: x" keeps its second one.
        if (message.rfind(program, 0) == 0) {
            message.erase(0, program.size());
        }
    }
    return message;
}

}  // namespace

// Each known code has a sentence made from the problem's values, with the raw message unused. The
// codes are matched as text against those set by the functions above and those already kept, so
// renaming one means changing both places, and kept problems with the old name fall through to
// their message.
std::string problem_text(const Problem& p) {
    const std::string& code = p.code;
    auto value = [&](const char* name) { return value_text(p.values, name); };
    if (code == "station_stopped") {
        return "the station stopped while plotting (a power cut, or it was ended at once), at " +
               value("percent") + " % (" + value("drawn") + " of " + value("total") +
               " bytes drawn); Resume goes on from there, after putting the plotter back into "
               "its state, and Start again plots it from its beginning";
    }
    if (code == "station_closed") {
        return "the station was shut down during the plot; Resume goes on where the plotter "
               "stopped";
    }
    if (code == "stopped") {
        return "the plot was stopped";
    }
    if (code == "not_resumable") {
        return "the plot cannot go on where it stopped: it uses " + value("instruction") +
               ", whose effect on the plotter cannot be restored; start it again on a fresh "
               "sheet";
    }
    if (code == "port_busy") {
        return "another program is plotting on the plotter's port; wait until it has "
               "finished, then try again";
    }
    if (code == "port_refused") {
        return "the plotter's port is no serial or printer port; correct the plotter's "
               "settings of the station";
    }
    if (code == "port_missing") {
        return "the plotter's port is not there; plug the plotter's cable or adapter in, then "
               "try again";
    }
    if (code == "port_gone") {
        return "the plotter's port went away during the plot; plug it in again, then Resume "
               "goes on where the plotter stopped";
    }
    if (code == "plotter_silent") {
        return "the plotter stopped answering for " + value("seconds") +
               " s; check the cable and the paper, then Resume goes on where it stopped";
    }
    if (code == "plotter_no_answer") {
        return "the plotter did not answer within " + value("seconds") +
               " s; check that it is on, its cable and the handshake setting, then Resume";
    }
    if (code == "plotter_error") {
        return "the plotter reported error " + value("number") + "; see its display, then Resume";
    }
    if (code == "plot_failed") {
        return "the plot stopped with a fault of the plotter or its line; check the plotter "
               "and its cable, then Resume";
    }
    if (code == "metafile_refused") {
        return "the metafile was refused: " + value("reason");
    }
    if (code == "metafile_incompatible") {
        return "the file is no metafile the converter can read: its first line is no "
               "metafile's header";
    }
    if (code == "metafile_unreadable") {
        return "the uploaded file could not be read back; upload it again";
    }
    if (code == "no_plot") {
        return "the file is no plotter stream: nothing of it could be understood";
    }
    if (code == "preview_failed") {
        return "the file could not be drawn";
    }
    if (code == "cannot_keep") {
        return "the station cannot keep the job's files (" + value("reason") +
               "); make room on its disk, then press Start again";
    }
    if (code == "memory_ceiling") {
        std::string text = "the job's " + value("step") + " needed more than the " +
                           value("ceiling_mib") + " MiB of memory a job may take";
        // For the step "optimise" and 192 MiB the text names both and ends with the offer to plot
        // the stream as converted; for "convert" it stops after the memory figure.
        return offers_as_converted(p)
                   ? text + "; the stream as converted can be plotted (Plot as converted)"
                   : text;
    }
    if (code == "work_failed") {
        return "the job's conversion ended unexpectedly; press Start again";
    }
    // Codes without a sentence end here, among them "failed" from read_problem and "all_drawn"
    // from plot_report, whose message is already worded for the reader.
    return without_program(p.message);
}

}  // namespace zmf::station
