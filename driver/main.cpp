// zmf2rd: translates a ZMF metafile into RD-GL I plotter instructions.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "io/standard_fds.hpp"

int main(int argc, char** argv) {
    bool stdin_closed = zmf::io::reopen_closed_standard_fds().input;
    // A broken pipe is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // The comment echo is a line per comment: on a terminal each line shows at once; into a
    // file or pipe the lines are gathered, one write per buffer-full. Every message goes
    // through the same stream, so the order stays, and the rest is written at the end.
    static char err_buffer[1 << 16];
    std::setvbuf(stderr, err_buffer, isatty(2) == 1 ? _IOLBF : _IOFBF, sizeof err_buffer);

    std::vector<std::string_view> args(argv, argv + argc);
    zmf::io::FileSink err(stderr);
    zmf::io::TextMessages messages(err);
    zmf::io::RunIo io(messages);
    io.stdin_closed = stdin_closed;
    int status = zmf::driver::run_conversion(args, io).status;
    std::fflush(stderr);
    return status;
}
