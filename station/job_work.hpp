// The heavy work of a job, as the job worker (job_worker.cpp) does it in a process of its own:
// its stream made from the upload (converted from a metafile, or taken as it came), optimised
// where its options ask, its picture drawn with its figures, and everything on the disk
// before the job may be called ready; and a PDF or PNG drawn on request, its pixels bounded.
// Each work is a JSON value, and so is its result: {"ok": true, ...} or {"ok": false,
// "problem": the kept problem}.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "preview/pen_table.hpp"
#include "rdgl/pen_table.hpp"
#include "requests/pairs.hpp"
#include "station/job_store.hpp"
#include "station/problems.hpp"

namespace zmf::station {

// Where the work is, as it begins each of its steps ("convert", "optimise", "preview").
using StepSink = std::function<void(std::string_view step)>;

struct ConversionWork {
    std::string folder;  // the job's, with its upload (or its streams)
    JobKind kind = JobKind::metafile;
    zmf::requests::Pairs options;  // the job's options, checked when it was made
    preview::NamedPens pens;       // the plotter's pens, as its settings give them
    // The stream as converted, in the place of the optimised one (or of an optimisation that
    // could not be done): never optimised.
    bool as_written = false;
};

boost::json::object work_json(const ConversionWork& work);
ConversionWork conversion_work_of(const boost::json::object& work);

// {"ok": true, "total": the stream's bytes, "statistics": the figures' JSON text, "optimised":
// whether the stream is the optimiser's}, or the problem. A stream that is there, whole, as
// converted or optimised, stays there whatever fails after it is made: a cut work is done
// again from it (or from written.rd, the stream as converted beside an optimised one).
boost::json::object convert_job(const ConversionWork& work, const StepSink& step);

struct PictureWork {
    std::string folder;
    std::string file;  // picture.pdf or picture.png
    std::string title;
    rdgl::PenTable pens;
    uint64_t max_pixels = 16'000'000;
};

// A conversion's result as the station reads it back: the stream's bytes and the figures'
// JSON text, or the problem that stopped it.
struct ConvertedJob {
    int64_t total = 0;
    std::string statistics;
};
std::variant<ConvertedJob, Problem> conversion_result_of(const boost::json::object& result);

boost::json::object work_json(const PictureWork& work);
PictureWork picture_work_of(const boost::json::object& work);

// Draws the job's stream.rd as the picture: a PNG of more pixels than max_pixels at 150 dpi
// is drawn smaller, the whole drawing scaled down to fit. {"ok": true, "width", "height"
// (pixels of a PNG, millimetres of a PDF), "scale"}, or the problem.
boost::json::object draw_picture(const PictureWork& work, const StepSink& step);

// A picture's result as the station reads it back: drawn, or the problem.
struct DrawnPicture {};
std::variant<DrawnPicture, Problem> picture_result_of(const boost::json::object& result);

}  // namespace zmf::station
