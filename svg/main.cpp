// svg2rd: an SVG drawing as a plotter stream, with pens by colour.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "svg/run.hpp"

int main(int argc, char** argv) {
    zmf::io::ClosedStandardFds closed = zmf::io::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::io::TextMessages messages(err);
    zmf::io::RunIo io(messages);
    io.stdin_closed = closed.input;
    io.stdout_closed = closed.output;
    return zmf::svg::run_svg2rd(args, io);
}
