// plotter_on_pty: the tests' simulated plotter as a program of its own, for the print queue's
// integration test, where the spooler's backend is the sender.
//
//   plotter_on_pty RECEIVED [BUFFER [RATE [silent|answers [EXPECT]]]]
//
// Prints the pseudo-terminal's path on a line, then plays the plotter (a buffer of BUFFER
// bytes, 1024 unless given, drawn at RATE bytes per second, 20000 unless given; it answers
// the device-control queries, unless silent) until SIGTERM or SIGINT. Then it writes every byte it
// took into the file RECEIVED and prints "overflow N", the bytes that arrived while its buffer was
// full, and, where EXPECT bytes of plot were announced, "starved S": the seconds its buffer sat
// empty after the first fill before they had all come.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/helpers/simulated_plotter.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 6) {
        std::fprintf(stderr,
                     "Usage: plotter_on_pty RECEIVED [BUFFER [RATE [silent|answers [EXPECT]]]]\n");
        return 2;
    }
    // The signals are waited for below; blocked first, so that the plotter's thread never
    // takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    zmf::test::PlotterSetup setup;
    if (argc > 2) {
        setup.buffer = std::strtoul(argv[2], nullptr, 10);
    }
    if (argc > 3) {
        setup.draw_rate = std::strtod(argv[3], nullptr);
    }
    if (argc > 4) {
        setup.answers = std::string(argv[4]) != "silent";
    }
    if (argc > 5) {
        setup.expect = std::strtoul(argv[5], nullptr, 10);
    }
    zmf::test::SimulatedPlotter plotter(setup);
    if (!plotter.ok()) {
        std::fprintf(stderr, "plotter_on_pty: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", plotter.port().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    plotter.settle();
    std::string received = plotter.received();
    std::ofstream(argv[1], std::ios::binary)
        .write(received.data(), static_cast<std::streamsize>(received.size()));
    std::printf("overflow %zu\n", plotter.overflow());
    if (setup.expect > 0) {
        std::printf("starved %.3f\n", plotter.starved_seconds());
    }
    return 0;
}
