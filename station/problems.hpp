// What went wrong with a job, as the page words it for a person: a code and its values (the
// seconds the plotter was silent, the port, the instruction that cannot be restored), kept
// beside the message of the program that met it, which the API still gives as "error" and
// which the page does not show (it names options and the station's own files).
#pragma once

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "send/sender.hpp"
#include "station/config.hpp"

namespace zmf::station {

struct Problem {
    std::string code;
    boost::json::object values;
    std::string message;
};

// The problem as the job's error column keeps it: a JSON object, the message under
// "message".
std::string kept_text(const Problem& problem);

// A kept problem; an older station's plain message is code "failed" with that message.
Problem read_problem(const std::string& kept);

// The problem for the page: {"code": ..., and its values}.
boost::json::object problem_json(const Problem& problem);

// Why a plot on the plotter ended as it did, from the sender's ending, its details and its
// message; closing says that the station was being closed.
Problem plot_problem(send::Ending ending, const send::EndingDetails& details,
                     const std::string& message, const PlotterConfig& plotter, bool closing);

// Why the converter refused a metafile, from the kind of its failure: no metafile's header
// (metafile_incompatible), the upload unreadable (metafile_unreadable), the stream it makes
// not written (stream_unwritable), else its message, the converter's own short text, as the
// reason (metafile_refused).
Problem metafile_problem(zmf::driver::ConversionFailure failure, const std::string& message);

// Why the preview refused a stream: nothing of it understood (no_plot), or another failure.
Problem preview_problem(const std::string& message);

// The job's files or rows cannot be kept (a full disk): why.
Problem keeping_problem(const std::string& message);

// A job's work needed more memory than the ceiling (bytes) at its step ("convert",
// "optimise", "preview", "picture"); after the optimiser's, the stream as converted is there
// to be plotted (as_converted).
Problem memory_problem(const std::string& step, uint64_t ceiling);

// A job's work ended without saying why it failed (its process broke).
Problem work_problem(const std::string& why);

// The station stopped at once (a power cut, a kill) while the job plotted, with drawn of its
// total bytes drawn, percent of its time.
Problem station_stopped_problem(int64_t drawn, int64_t total, double percent);

// What a plot that ended well says: how much was drawn and how long it took, as values for
// the page ("all_drawn", its seconds, where a resumed plot went on, the pens left out) and in
// words for the API's message ("all drawn, 7 min 40 s").
Problem plot_report(const send::PlotSummary& summary, const PlotterConfig& plotter);

// The pens whose lines a plot left out, each with its colour, among the problem's values
// (skipped_pens: [{"pen": 3, "colour": "green"}]).
void add_skipped_pens(Problem& problem, const PlotterConfig& plotter, const std::vector<int>& pens);

// Whether the problem leaves the stream as converted to be plotted in the optimised one's
// place (an optimisation that needed more memory than a job may take).
bool offers_as_converted(const Problem& problem);

// The problem in the station's own words, for the API's "error": what happened and what to
// do, naming no program and no device.
std::string problem_text(const Problem& problem);

}  // namespace zmf::station
