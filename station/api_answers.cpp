// The API's answers, and the station's refusals made answers.
#include "station/api_answers.hpp"

#include <boost/json.hpp>

#include "station/option_faults.hpp"

namespace rdgl::station {

namespace json = boost::json;

namespace {

// What the page is told of a refusal beside its words: its code, where it has one, and its
// values.
struct Coded {
    std::string_view code;
    json::object values;
};

json::object with_plotter(const std::string& plotter) {
    json::object values;
    values["plotter"] = plotter;
    return values;
}

Coded coded_of(const Refusal& refusal) {
    using namespace refused;
    return std::visit(Overloaded{
                          [](const NoJob&) {
                              return Coded{"no_job", {}};
                          },
                          [](const WrongState& r) {
                              json::object values;
                              values["state"] = name_of(r.state);
                              return Coded{"job_state", std::move(values)};
                          },
                          [](const NotSvg&) {
                              return Coded{"not_svg", {}};
                          },
                          [](const NoDrawing&) {
                              return Coded{"no_drawing", {}};
                          },
                          [](const NotOptimised&) {
                              return Coded{"not_optimised", {}};
                          },
                          [](const PenNotSkippable& r) {
                              json::object values;
                              values["pen"] = r.pen;
                              return Coded{"pen_not_skippable", std::move(values)};
                          },
                          [](const PenMapWrong&) {
                              return Coded{"pen_map_wrong", {}};
                          },
                          [](const PictureDrawing&) {
                              return Coded{"picture_drawing", {}};
                          },
                          [](const PictureFailed&) {
                              return Coded{"no_picture", {}};
                          },
                          [](const NoPlotter& r) {
                              return Coded{"no_plotter", with_plotter(r.plotter)};
                          },
                          [](const PlotterBusy& r) {
                              return Coded{"plotter_busy", with_plotter(r.plotter)};
                          },
                          [](const PlotterPlotting& r) {
                              return Coded{"plotter_busy", with_plotter(r.plotter)};
                          },
                          [](const PlotterProbed& r) {
                              return Coded{"plotter_busy", with_plotter(r.plotter)};
                          },
                          [](const PortBusy& r) {
                              return Coded{"port_busy", with_plotter(r.plotter)};
                          },
                          [](const UploadForNoPlotter& r) {
                              return Coded{"no_plotter", with_plotter(r.plotter)};
                          },
                          [](const OptionsRefused& r) {
                              return Coded{"option_refused", option_faults_json(r.faults)};
                          },
                          [](const UploadEmpty&) {
                              return Coded{"upload_empty", {}};
                          },
                          [](const DrawsNothing&) {
                              return Coded{"draws_nothing", {}};
                          },
                          [](const UploadTooLarge&) {
                              return Coded{"upload_too_large", {}};
                          },
                          [](const SvgTooLarge&) {
                              return Coded{"svg_too_large", {}};
                          },
                          [](const SvgNotRead&) {
                              return Coded{"svg_not_read", {}};
                          },
                          // Said in words alone.
                          [](const NotResumable&) { return Coded{}; },
                          [](const NoFile&) { return Coded{}; },
                          [](const PlotterGone&) { return Coded{}; },
                          [](const ProbeFailed&) { return Coded{}; },
                          [](const UploadCut&) { return Coded{}; },
                          [](const StoreFailed&) { return Coded{}; },
                          [](const NotWritten&) { return Coded{}; },
                      },
                      refusal);
}

}  // namespace

Response json_answer(int status, std::string body, bool close) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.close = close;
    return response;
}

Response error_answer(int status, std::string_view message, bool close) {
    json::object body;
    body["error"] = message;
    return json_answer(status, json::serialize(body), close);
}

Response coded_answer(int status, std::string_view message, std::string_view code, bool close) {
    json::object body;
    body["error"] = message;
    body["code"] = code;
    return json_answer(status, json::serialize(body), close);
}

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

std::string refusal_json(const Refusal& refusal) {
    Coded coded = coded_of(refusal);
    json::object body = std::move(coded.values);
    body["error"] = refusal_text(refusal);
    if (!coded.code.empty()) {
        body["code"] = coded.code;
    }
    return json::serialize(body);
}

Response refusal_answer(const Refusal& refusal, bool close) {
    return json_answer(status_of(refusal), refusal_json(refusal), close);
}

}  // namespace rdgl::station
