// rdglsend: sends a plotter stream to a plotter, paced by the plotter's own handshake.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "send/run.hpp"

int main(int argc, char** argv) {
    zmf::ClosedStandardFds closed = zmf::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::FileSink err(stderr);
    rdgl::send::SenderContext context;
    context.stdin_closed = closed.input;
    context.journal_by_default = true;
    context.guard_cut_plots = true;
    zmf::TextMessages messages(err);
    int status = rdgl::send::run_sender(args, messages, context).status;
    std::fflush(stderr);
    return status;
}
