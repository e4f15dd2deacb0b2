// rdgl2svg: a picture of exactly what the plotter will draw from an RD-GL I stream.
#include <csignal>
#include <string_view>
#include <vector>

#include "preview/run.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    rdgl::PreviewIo io;
    return rdgl::run_preview(args, io);
}
