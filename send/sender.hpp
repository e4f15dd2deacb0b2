// Sending a plot: the stream (after a resume preamble, if any) paced by the handshake, with
// holds for pen changes, progress, a journal, and a clean stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/message_sink.hpp"
#include "send/link.hpp"
#include "send/model.hpp"
#include "send/options.hpp"
#include "send/pen_colours.hpp"
#include "send/port.hpp"
#include "send/stream.hpp"

namespace zmf::send {

// How far a plot has come, for a program around the sender that shows it.
struct PlotProgress {
    uint64_t sent = 0;   // bytes of the stream sent
    uint64_t drawn = 0;  // bytes the plotter has drawn, at an instruction boundary
    uint64_t total = 0;  // bytes of the stream
    int pen = 0;         // the pen in hand
    double remaining_seconds = 0;
    // The share of the plotting time drawn, 0 to 100 (of the bytes, for a stream that takes
    // no time).
    double percent = 0;
};

class PlotListener {
  public:
    virtual ~PlotListener() = default;
    // Called from the sending thread after each piece sent and once at the end: it must be
    // quick.
    virtual void progress(const PlotProgress& progress) = 0;
};

// Why a plot holds: a pause asked for, or a pen to put in.
enum class Hold { paused, pen_change };

// A pen a plot holds for.
struct PenWanted {
    int pen = 0;
    // Whether its lines can be left out: the plotter's state after them is one that the plot
    // can put back (as a resume does), so that every later line lands where it would have.
    bool skippable = false;
};

// What the one asked for a pen answers: it is in, its lines are to be left out (that pen's
// lines to the end of the plot), or the plot is to stop.
enum class PenAnswer { put_in, skip, stop };

// What is said during a plot, by the program around the sender (the plot station) or by a
// person at a terminal (terminal_prompt.hpp): a pause, and the pen put in at a pen change.
class PlotControl {
  public:
    virtual ~PlotControl() = default;
    // Whether a pause is asked for; read between pieces of the stream.
    virtual bool pause_requested() = 0;
    // Whether the plot holds before each pen change.
    virtual bool holds_for_pens() = 0;
    // The plot holds (at an instruction boundary, the pen lifted; or, for a pen change, with
    // all it was sent drawn) until it may go on: true then, false when a stop came instead.
    virtual bool hold(Hold why, int pen) = 0;
    // The plot holds for a pen (all it was sent drawn) until the answer. One who cannot leave
    // a pen out answers as hold does.
    virtual PenAnswer pen_wanted(const PenWanted& wanted) {
        return hold(Hold::pen_change, wanted.pen) ? PenAnswer::put_in : PenAnswer::stop;
    }
    // Whether the one who answers may leave a pen's lines out: only then is it worked out
    // whether they can be (PenWanted::skippable), which reads the stream up to their end.
    virtual bool offers_skip() const { return false; }
    // After a hold that did not go on: whether the one who answers has gone (the terminal
    // was closed), rather than a stop asked for.
    virtual bool gone() const { return false; }
};

struct Plot {
    const SendOptions& options;
    Handshake handshake;  // the one in use (never automatic)
    Port& port;
    Link& link;
    const StreamFile& stream;
    const rdgl::TimeTable& times;
    zmf::io::MessageSink& messages;
    uint64_t start = 0;    // where in the stream the plot begins
    std::string preamble;  // sent first when resuming
    int pen_at_start = 0;  // the pen in hand at start
    long buffer_size = 0;  // the plotter's buffer, under query pacing
    long first_free = -1;  // the plotter's first answer to ESC . B, under query pacing
    std::string journal;   // where the journal is kept, or empty
    // The pens whose lines a resumed plot leaves out, as its journal says.
    std::vector<int> skipped_pens = {};
    // The command that goes on from the journal after a stop, as a shell would take it.
    std::string resume_command;
    // Whether a stop names --resume as the way on (not where a print queue resumes by itself).
    bool names_resume = true;
    PlotListener* listener = nullptr;  // told of the progress, where set
    PlotControl* control = nullptr;    // pauses and pen changes, where set
};

// How a run of the sender ended, for the print queue's backend, which maps it to the
// spooler's statuses.
enum class Ending {
    done,
    usage,           // a usage error
    device_refused,  // the device is none that the policy allows
    device_missing,  // the plotter's port is not there (under the backend's policy)
    device_busy,     // another program holds the plotter's port; nothing was sent
    not_resumable,   // the stream cannot be resumed from the middle; nothing was sent
    failed,          // the device, the stream or the plotter failed
    device_gone,     // the port went away during the plot (an adapter unplugged)
    stalled,         // the plotter took nothing for the timeout
    stopped,         // a signal asked for a stop
    hung_up,         // the terminal asking for pens hung up
};

// What a probe of the plotter learnt: each answer, where one came.
struct ProbeAnswers {
    std::optional<std::string> identity;     // OI;
    std::optional<std::string> buffer_size;  // ESC . L
    std::optional<std::string> free_space;   // ESC . B
    std::optional<std::string> status;       // ESC . O
    std::optional<std::string> last_error;   // ESC . E
};

// What a run of the sender gives back.
// What an ending is about, as values, for a program that words it for people itself.
struct EndingDetails {
    std::string instruction = {};                  // not_resumable: the one a resume cannot restore
    std::string holder = {};                       // device_busy: who holds the port, where known
    std::optional<double> no_answer_seconds = {};  // failed: ESC . B had no answer within these
    std::optional<long> plotter_error = {};        // failed: the error the plotter reported
};

// How much of a plot was drawn, and how long it took, for the words at its end.
struct PlotSummary {
    double seconds = 0;       // the plot's time, the holds left out
    double held_seconds = 0;  // the time it held, for pens and pauses
    // For a resumed plot: the share of the plotting time (0 to 100) drawn before it went on.
    std::optional<double> resumed_at_percent = {};
    std::vector<int> skipped_pens = {};  // the pens whose lines were left out, in order
};

// The end of a plot that drew all, in words: "all drawn, 7 min 40 s"; after a resume "all
// drawn; the rest from 12 % in 6 min 45 s"; the pens left out (with their colours) and the
// time held named where there are any.
std::string done_words(const PlotSummary& summary, const PenColours& colours);

struct SendOutcome {
    int status = 0;  // 0 done, 1 a failure, 2 a usage error, 128 + the signal when stopped
    Ending ending = Ending::done;
    std::string message;  // why it ended, as said, when it did not end done
    std::optional<ProbeAnswers> probe = std::nullopt;  // for --probe, once the plotter was asked
    EndingDetails details = {};
    PlotSummary summary = {};  // for a plot, however it ended
};

// Sends the plot.
SendOutcome send_plot(Plot& plot);

}  // namespace zmf::send
