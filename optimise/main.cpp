// rdglopt: a plotter stream with fewer pen changes and less pen-up travel, drawing the same.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "optimise/run.hpp"

int main(int argc, char** argv) {
    zmf::io::ClosedStandardFds closed = zmf::io::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::io::TextMessages messages(err);
    zmf::io::RunIo io(messages);
    io.stdin_closed = closed.input;
    io.stdout_closed = closed.output;
    return zmf::optimise::run_optimiser(args, io);
}
