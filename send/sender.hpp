// Sending a plot: the stream (after a resume preamble, if any) paced by the handshake, with
// holds for pen changes, progress, a journal, and a clean stop.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_sink.hpp"
#include "send/link.hpp"
#include "send/model.hpp"
#include "send/options.hpp"
#include "send/port.hpp"
#include "send/stream.hpp"

namespace rdgl::send {

struct Plot {
    const SendOptions& options;
    Handshake handshake;  // the one in use (never automatic)
    Port& port;
    Link& link;
    const StreamFile& stream;
    const TimeTable& times;
    zmf::ByteSink& err;
    uint64_t start = 0;    // where in the stream the plot begins
    std::string preamble;  // sent first when resuming
    int pen_at_start = 0;  // the pen in hand at start
    long buffer_size = 0;  // the plotter's buffer, under query pacing
    long first_free = -1;  // the plotter's first answer to ESC . B, under query pacing
    std::string journal;   // where the journal is kept, or empty
    int terminal = -1;     // where pen changes are asked for, or -1
    // Whether a stop names --resume as the way on (not where a print queue resumes by itself).
    bool names_resume = true;
};

// How a plot ended.
enum class Ending {
    done,
    failed,         // the device or the stream failed
    stalled,        // the plotter took nothing for the timeout
    stopped,        // a signal asked for a stop
    hung_up,        // the terminal asking for pens hung up
    plotter_error,  // the plotter reported an error at the end (a lost byte)
};

struct PlotResult {
    int status = 0;  // the exit status: 0, 1 for a failure, 128 + the signal on a stop
    Ending ending = Ending::done;
};

// Sends the plot.
PlotResult send_plot(Plot& plot);

}  // namespace rdgl::send
