// rdgl2svg: a picture of exactly what the plotter will draw from an RD-GL I stream.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "preview/run.hpp"

int main(int argc, char** argv) {
    zmf::io::ClosedStandardFds closed = zmf::io::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    // cairo takes and frees the buffers of a stroke for every path it draws: the allocator
    // keeps them (up to a few tens of MiB) rather than hands them back to the kernel and
    // faults them in again each time, which took a fifth of a label-heavy PNG's time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::io::TextMessages messages(err);
    zmf::io::RunIo io(messages);
    io.stdin_closed = closed.input;
    io.stdout_closed = closed.output;
    int status = zmf::preview::run_preview(args, io).status;
    zmf::preview::release_font_caches();
    return status;
}
