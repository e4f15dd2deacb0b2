// svg2rd: an SVG drawing as a plotter stream, with pens by colour.
#include <malloc.h>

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
    // Blocks of a megabyte or more mapped on their own, and a free megabyte at the heap's top
    // given back: what librsvg, cairo and each stage of the optimiser free in turn is the
    // system's again, rather than kept for the next (as the allocator's own thresholds,
    // raised as blocks come and go, would keep up to 64 MB).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::io::TextMessages messages(err);
    zmf::io::RunIo io(messages);
    io.stdin_closed = closed.input;
    io.stdout_closed = closed.output;
    return zmf::svg::run_svg2rd(args, io);
}
