// rdglsend: sends a plotter stream to a plotter, paced by the plotter's own handshake.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "send/run.hpp"

// Hands the command line to the sender, with its messages going to standard error, and returns the
// sender's status as the exit status.
int main(int argc, char** argv) {
    // Comes first because a newly opened file takes the lowest free descriptor, which could be a
    // standard one.
    zmf::io::ClosedStandardFds closed = zmf::io::reopen_closed_standard_fds();
    // Writing to a broken pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::send::SenderContext context;
    context.stdin_closed = closed.input;
    context.journal_by_default = true;
    context.guard_cut_plots = true;
    zmf::io::TextMessages messages(err);
    int status = zmf::send::run_sender(args, messages, context).status;
    std::fflush(stderr);
    return status;
}
