// Why the station does not do what was asked, in its own terms: each reason a value with its
// parameters (the job and its state, the plotter, the pen), and what an action answers: its
// value, or the refusal. The HTTP layer makes a status and a body of a refusal
// (api_answers.cpp); refusal_text says it in the station's words.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "requests/job_options.hpp"
#include "station/job_actions.hpp"
#include "station/job_store.hpp"

namespace zmf::station {

namespace refused {

// ---- A job asked for -----------------------------------------------------------------------

struct NoJob {
    int64_t job;
};
// Its state does not allow what was asked.
struct WrongState {
    int64_t job;
    JobState state;
    JobAction asked;
};
struct NotSvg {
    int64_t job;
};
// An SVG job whose drawing is gone: it cannot be converted again.
struct NoDrawing {
    int64_t job;
};
struct NotOptimised {
    int64_t job;
};
// The plotter's state after the pen's lines cannot be put back: they cannot be left out.
struct PenNotSkippable {
    int64_t job;
    int pen;
};
// The stream uses an instruction before the point its journal goes on from whose effect a
// resume cannot restore.
struct NotResumable {
    int64_t job;
    std::string instruction;
};
struct PenMapWrong {
    std::string fault;  // what is wrong with the map, as its reader says
};
// The job has no such file (or no such job is there).
struct NoFile {
    int64_t job;
    std::string file;
};
// The picture is still being drawn for an earlier request.
struct PictureDrawing {};
struct PictureFailed {
    std::string why;
};

// ---- A plotter ---------------------------------------------------------------------------

// Asked of a plotter that is none.
struct NoPlotter {
    std::string plotter;
};
// The job's plotter was set up when it was made and is no longer.
struct PlotterGone {
    std::string plotter;
};
// Plotting or probed: a probe cannot be asked.
struct PlotterBusy {
    std::string plotter;
};
struct PlotterPlotting {
    std::string plotter;
    int64_t job;
};
struct PlotterProbed {
    std::string plotter;
};
// Another program plots on its port.
struct PortBusy {
    std::string plotter;
    std::string holder;  // who holds it, as the sender says
};
struct ProbeFailed {
    std::string message;  // the sender's
};

// ---- An upload ---------------------------------------------------------------------------

struct UploadForNoPlotter {
    std::string plotter;
};
// Job options refused, each with what it takes.
struct OptionsRefused {
    std::string message;
    std::vector<zmf::requests::OptionFault> faults;
};
struct UploadEmpty {};
struct DrawsNothing {};
struct UploadTooLarge {};
struct SvgTooLarge {
    uint64_t most_bytes;
};
struct SvgNotRead {};
// The upload's body stopped before its end.
struct UploadCut {
    std::string why;
};

// ---- The state folder --------------------------------------------------------------------

// The database failed at a step.
struct StoreFailed {
    enum class Step { keep_job, read_job, read_jobs, change_queue, delete_job } step;
    std::string why;
};
// Files or rows cannot be written: the disk is full, most likely.
struct NotWritten {
    enum class What {
        upload,        // the upload's file
        job_files,     // the job's folder and its files
        state_folder,  // the rows and files of the state folder
        full,          // the state folder is full
    } what;
    std::string why;
    // What to do once there is room.
    enum class Then { try_again, press_plot } then = Then::try_again;
};

}  // namespace refused

using Refusal = std::variant<
    refused::NoJob, refused::WrongState, refused::NotSvg, refused::NoDrawing, refused::NotOptimised,
    refused::PenNotSkippable, refused::NotResumable, refused::PenMapWrong, refused::NoFile,
    refused::PictureDrawing, refused::PictureFailed, refused::NoPlotter, refused::PlotterGone,
    refused::PlotterBusy, refused::PlotterPlotting, refused::PlotterProbed, refused::PortBusy,
    refused::ProbeFailed, refused::UploadForNoPlotter, refused::OptionsRefused,
    refused::UploadEmpty, refused::DrawsNothing, refused::UploadTooLarge, refused::SvgTooLarge,
    refused::SvgNotRead, refused::UploadCut, refused::StoreFailed, refused::NotWritten>;

// One way for each kind of refusal, for std::visit: Overloaded{[](const refused::NoJob&) {...},
// ...}.
template <typename... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};
template <typename... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

// The refusal in the station's words, for the API's "error": "job 3 is plotting, not ready".
std::string refusal_text(const Refusal& refusal);

// What an action answers: its value, or why it was not done. Never dropped unread.
template <typename T>
class [[nodiscard]] Answer {
  public:
    Answer(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}            // NOLINT
    Answer(Refusal refusal) : outcome_(std::in_place_index<1>, std::move(refusal)) {}  // NOLINT
    // Each kind of refusal, as itself.
    template <typename Reason>
    requires(!std::is_same_v<std::decay_t<Reason>, T> && std::is_constructible_v<Refusal, Reason>)
        Answer(Reason reason)  // NOLINT
        : outcome_(std::in_place_index<1>, Refusal(std::move(reason))) {}

    bool ok() const { return outcome_.index() == 0; }
    // The value; only where ok().
    T& value() { return std::get<0>(outcome_); }
    const T& value() const { return std::get<0>(outcome_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The refusal; only where not ok().
    const Refusal& refusal() const { return std::get<1>(outcome_); }

  private:
    std::variant<T, Refusal> outcome_;
};

}  // namespace zmf::station
