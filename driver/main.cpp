// zmf2rd: translates a ZMF metafile into RD-GL I plotter instructions.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "io/standard_fds.hpp"

int main(int argc, char** argv) {
    bool stdin_closed = zmf::reopen_closed_standard_fds().input;
    // A broken pipe is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    static char err_buffer[1 << 14];
    std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);

    std::vector<std::string_view> args(argv, argv + argc);
    zmf::FileSink err(stderr);
    zmf::RunIo io(err);
    io.stdin_closed = stdin_closed;
    int status = zmf::run_conversion(args, io);
    std::fflush(stderr);
    return status;
}
