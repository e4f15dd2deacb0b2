// Problems, with their codes.
#include "station/problems.hpp"

#include <string_view>

namespace rdgl::station {

namespace json = boost::json;

namespace {

// The seconds the plotter may take nothing before the sender stops (--timeout, 30 unless the
// plotter's URI sets it).
double silence_allowed(const PlotterConfig& plotter) {
    return plotter.device.settings.timeout;
}

}  // namespace

std::string kept_text(const Problem& problem) {
    json::object kept = problem_json(problem);
    kept["message"] = problem.message;
    return json::serialize(kept);
}

Problem read_problem(const std::string& kept) {
    Problem problem{"failed", {}, kept};
    if (kept.empty() || kept.front() != '{') {
        return problem;
    }
    boost::system::error_code ec;
    json::value value = json::parse(kept, ec);
    if (ec || !value.is_object()) {
        return problem;
    }
    json::object object = value.as_object();
    const json::value* code = object.if_contains("code");
    const json::value* message = object.if_contains("message");
    if (code == nullptr || !code->is_string()) {
        return problem;
    }
    problem.code = code->as_string().c_str();
    problem.message =
        message != nullptr && message->is_string() ? message->as_string().c_str() : "";
    object.erase("code");
    object.erase("message");
    problem.values = std::move(object);
    return problem;
}

json::object problem_json(const Problem& problem) {
    json::object out = problem.values;
    out["code"] = problem.code;
    return out;
}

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
    if (details.no_answer_seconds) {
        return {"plotter_no_answer", {{"seconds", *details.no_answer_seconds}}, message};
    }
    if (details.plotter_error) {
        return {"plotter_error", {{"number", *details.plotter_error}}, message};
    }
    return {"plot_failed", {}, message};
}

Problem metafile_problem(zmf::ConversionFailure failure, const std::string& message) {
    switch (failure) {
        case zmf::ConversionFailure::incompatible:
            return {"metafile_incompatible", {}, message};
        case zmf::ConversionFailure::input_open:
        case zmf::ConversionFailure::input_read:
            return {"metafile_unreadable", {}, message};
        case zmf::ConversionFailure::output_open:
        case zmf::ConversionFailure::output_write:
            return {"stream_unwritable", {}, message};
        default:
            return {"metafile_refused", {{"reason", message}}, message};
    }
}

Problem preview_problem(const std::string& message) {
    if (message.find("is no plotter stream") != std::string::npos) {
        return {"no_plot", {}, message};
    }
    return {"preview_failed", {}, message};
}

Problem keeping_problem(const std::string& message) {
    std::size_t colon = message.rfind(": ");
    std::string reason = colon == std::string::npos ? message : message.substr(colon + 2);
    return {"cannot_keep", {{"reason", reason}}, message};
}

}  // namespace rdgl::station
