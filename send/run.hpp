// One run of the sender, from the command line to the exit status.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/message_sink.hpp"
#include "send/options.hpp"
#include "send/port.hpp"
#include "send/sender.hpp"

namespace zmf::send {

// What the program around the sender says of its run, beyond the command line.
struct SenderContext {
    DevicePolicy policy = DevicePolicy::device_or_file;
    bool stdin_closed = false;
    // For the print queue's backend: a journal (--journal) that is for this stream is
    // resumed from; any other is started afresh.
    bool resume_matching_journal = false;
    // For the plot station, which runs plots on threads of its own: the flag that asks this
    // plot to stop (in place of the signals, whose handlers the station installs itself),
    // and who is told of the progress.
    const std::atomic<int>* stop = nullptr;
    PlotListener* listener = nullptr;
    PlotControl* control = nullptr;  // pauses and pen changes, in place of a terminal
    // Whether --probe prints its report on the standard output (the station reads the
    // answers from the outcome instead).
    bool print_probe = true;
    // For the command line: a plot without --journal keeps one of its own (unless
    // --no-journal), in $XDG_STATE_HOME/rdglsend, removed when the plot ends well, so that a
    // stopped plot can always be resumed.
    bool journal_by_default = false;
    // For the command line too: a stream that a journal says was cut is not plotted from its
    // start again (over the half-drawn sheet) without --resume, --from-start or an answer on
    // the terminal.
    bool guard_cut_plots = false;
};

// One plot or probe, as values.
struct SendRequest {
    SendOptions options;  // help and version are the command line's: not read here
    // The words of the command that started the plot, for the message that says how to go on
    // after a stop. Empty where the program around the sender goes on by itself (the
    // station's Resume, the print queue's journal): the message then names no command.
    std::vector<std::string> command;
};

// Sends the stream (or probes the plotter) as the request says; its messages go to messages.
SendOutcome send_stream(const SendRequest& request, zmf::io::MessageSink& messages,
                        const SenderContext& context);

// Runs rdglsend for args (without the program name): reads them into a request, answers
// --help and --version, and sends.
SendOutcome run_sender(const std::vector<std::string_view>& args, zmf::io::MessageSink& messages,
                       const SenderContext& context);

// The command line's form: the messages' text on err; returns the exit status.
inline int run_sender(const std::vector<std::string_view>& args, zmf::io::ByteSink& err) {
    zmf::io::TextMessages messages(err);
    return run_sender(args, messages, SenderContext{}).status;
}

}  // namespace zmf::send
