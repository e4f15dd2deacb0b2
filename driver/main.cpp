// zmf2rd: translates a ZMF metafile into RD-GL I plotter instructions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "driver/run.hpp"

namespace {

// A closed standard descriptor would be taken by the next file opened, so each one gets
// /dev/null instead; the run is told when the standard input was closed.
bool reopen_closed_standard_fds() {
    bool stdin_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0) {
            continue;
        }
        if (fd == 0) {
            stdin_closed = true;
        }
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return stdin_closed;
}

}  // namespace

int main(int argc, char** argv) {
    bool stdin_closed = reopen_closed_standard_fds();
    // A broken pipe is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    static char err_buffer[1 << 14];
    std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);

    std::vector<std::string_view> args(argv, argv + argc);
    zmf::ErrorStream err(stderr);
    zmf::RunIo io(err);
    io.stdin_closed = stdin_closed;
    int status = zmf::run_conversion(args, io);
    std::fflush(stderr);
    return status;
}
