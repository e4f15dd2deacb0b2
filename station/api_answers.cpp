// The API's answers, and the station's refusals made answers.
#include "station/api_answers.hpp"

#include <boost/json.hpp>

#include "station/option_faults.hpp"

namespace zmf::station {

namespace json = boost::json;

namespace {

// The code the page words a refusal by in its reader's language, or none where it is said in
// the station's words alone.
std::string_view code_of(const Refusal& refusal) {
    using namespace refused;
    // std::visit needs an overload for each kind of refusal, and there is no catch-all here, so a
    // new kind in Refusal does not compile until someone decides its code. The empty code is a
    // choice too: refusal_json then leaves "code" out. Several kinds may share a code where the
    // page would word them alike, as PlotterBusy, PlotterPlotting and PlotterProbed share
    // "plotter_busy". The view returned stays valid because it points at a string literal.
    return std::visit(Overloaded{
                          [](const NoJob&) { return "no_job"; },
                          [](const WrongState&) { return "job_state"; },
                          [](const NotSvg&) { return "not_svg"; },
                          [](const NoDrawing&) { return "no_drawing"; },
                          [](const NotOptimised&) { return "not_optimised"; },
                          [](const PenNotSkippable&) { return "pen_not_skippable"; },
                          [](const PenMapWrong&) { return "pen_map_wrong"; },
                          [](const PictureDrawing&) { return "picture_drawing"; },
                          [](const PictureFailed&) { return "no_picture"; },
                          [](const NoPlotter&) { return "no_plotter"; },
                          [](const UploadForNoPlotter&) { return "no_plotter"; },
                          [](const PlotterBusy&) { return "plotter_busy"; },
                          [](const PlotterPlotting&) { return "plotter_busy"; },
                          [](const PlotterProbed&) { return "plotter_busy"; },
                          [](const PortBusy&) { return "port_busy"; },
                          [](const OptionsRefused&) { return "option_refused"; },
                          [](const UploadEmpty&) { return "upload_empty"; },
                          [](const DrawsNothing&) { return "draws_nothing"; },
                          [](const UploadTooLarge&) { return "upload_too_large"; },
                          [](const SvgTooLarge&) { return "svg_too_large"; },
                          [](const SvgNotRead&) { return "svg_not_read"; },
                          [](const NotResumable&) { return ""; },
                          [](const NoFile&) { return ""; },
                          [](const PlotterGone&) { return ""; },
                          [](const ProbeFailed&) { return ""; },
                          [](const UploadCut&) { return ""; },
                          [](const StoreFailed&) { return ""; },
                          [](const NotWritten&) { return ""; },
                      },
                      refusal);
}

// Six kinds of refusal name their plotter through this, so that the page finds it under the same
// key whichever of them it words.
json::object with_plotter(const std::string& plotter) {
    json::object values;
    values["plotter"] = plotter;
    return values;
}

// The values the page words a refusal with: the job's state, the pen, the plotter, the
// refused options; none for the rest.
json::object values_of(const Refusal& refusal) {
    using namespace refused;
    // The last overload takes any kind not named above it; an overload for the exact type is
    // preferred to it. A new kind therefore compiles here without being mentioned, and goes out
    // with no values, unlike in code_of and status_of. All overloads must return a json::object,
    // as std::visit allows one return type only.
    return std::visit(Overloaded{
                          [](const WrongState& r) {
                              return json::object{{"state", name_of(r.state)}};
                          },
                          [](const PenNotSkippable& r) {
                              return json::object{{"pen", r.pen}};
                          },
                          [](const NoPlotter& r) { return with_plotter(r.plotter); },
                          [](const UploadForNoPlotter& r) { return with_plotter(r.plotter); },
                          [](const PlotterBusy& r) { return with_plotter(r.plotter); },
                          [](const PlotterPlotting& r) { return with_plotter(r.plotter); },
                          [](const PlotterProbed& r) { return with_plotter(r.plotter); },
                          [](const PortBusy& r) { return with_plotter(r.plotter); },
                          [](const OptionsRefused& r) { return option_faults_json(r.faults); },
                          [](const auto&) { return json::object{}; },
                      },
                      refusal);
}

}  // namespace

// The body must be finished JSON: it is stored as it stands, and kind keeps its default, json.
// Text from a request belongs in error_answer or coded_answer, which serialise it.
Response json_answer(int status, std::string body, bool close) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.close = close;
    return response;
}

// The message goes through the serialiser, so that quotes and control characters in it cannot
// break the body. no_route relies on this, as it repeats parts of the request: no job 'a"b' is
// sent as {"error":"no job 'a\"b'"}.
Response error_answer(int status, std::string_view message, bool close) {
    json::object body;
    body["error"] = message;
    return json_answer(status, json::serialize(body), close);
}

// For answers that are no Refusal, such as the two 429s of a login. The code is written even when
// it is empty, unlike in refusal_json, so a caller without one should use error_answer.
Response coded_answer(int status, std::string_view message, std::string_view code, bool close) {
    json::object body;
    body["error"] = message;
    body["code"] = code;
    return json_answer(status, json::serialize(body), close);
}

// As in code_of, a new kind of refusal does not compile until it has its status. Kinds that share
// a code may still differ in status: NoPlotter is 404 and UploadForNoPlotter 400, though both are
// "no_plotter" to the page. A client that tells them apart has to look at the status.
int status_of(const Refusal& refusal) {
    using namespace refused;
    return std::visit(Overloaded{
                          [](const NoJob&) { return 404; },
                          [](const NoFile&) { return 404; },
                          [](const NoPlotter&) { return 404; },
                          [](const WrongState&) { return 409; },
                          [](const NotSvg&) { return 409; },
                          [](const NoDrawing&) { return 409; },
                          [](const NotOptimised&) { return 409; },
                          [](const PenNotSkippable&) { return 409; },
                          [](const NotResumable&) { return 409; },
                          [](const PlotterGone&) { return 409; },
                          [](const PlotterBusy&) { return 409; },
                          [](const PlotterPlotting&) { return 409; },
                          [](const PlotterProbed&) { return 409; },
                          [](const PortBusy&) { return 409; },
                          [](const ProbeFailed&) { return 409; },
                          [](const PenMapWrong&) { return 400; },
                          [](const UploadForNoPlotter&) { return 400; },
                          [](const OptionsRefused&) { return 400; },
                          [](const UploadEmpty&) { return 400; },
                          [](const DrawsNothing&) { return 400; },
                          [](const UploadCut&) { return 400; },
                          [](const UploadTooLarge&) { return 413; },
                          [](const SvgTooLarge&) { return 413; },
                          [](const SvgNotRead&) { return 415; },
                          [](const StoreFailed&) { return 500; },
                          [](const PictureFailed&) { return 500; },
                          [](const PictureDrawing&) { return 503; },
                          [](const NotWritten&) { return 507; },
                      },
                      refusal);
}

// The values lie beside "error" and "code" in one flat object, not in one of their own: a
// PenNotSkippable for pen 3 gives {"pen":3,"error":"...","code":"pen_not_skippable"}. The values
// are put in first, so a value named "error" or "code" would be overwritten; a new value needs
// another name.
std::string refusal_json(const Refusal& refusal) {
    json::object body = values_of(refusal);
    body["error"] = refusal_text(refusal);
    // A refusal without a code has no "code" key at all, rather than an empty one, so a client
    // tests for the key and falls back on "error".
    if (std::string_view code = code_of(refusal); !code.empty()) {
        body["code"] = code;
    }
    return json::serialize(body);
}

// Status and body are taken from the same refusal, so they cannot disagree. A caller that refuses
// a request before its body has been read passes close as true, as upload does.
Response refusal_answer(const Refusal& refusal, bool close) {
    return json_answer(status_of(refusal), refusal_json(refusal), close);
}

}  // namespace zmf::station
