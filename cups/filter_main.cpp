// zmf2rd-cups: the print queue's filter from a ZMF metafile to the plotter stream. The
// spooler runs it as "zmf2rd-cups job-id user title copies options [file]"; it converts the
// file (or the standard input) with the job's options and writes the plotter stream on the
// standard output, byte for byte what zmf2rd writes to a file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cups/job_settings.hpp"
#include "cups/status_lines.hpp"
#include "driver/run.hpp"
#include "io/byte_sink.hpp"
#include "io/exit_status.hpp"
#include "io/standard_fds.hpp"
#include "requests/job_options.hpp"

int main(int argc, char** argv) {
    bool stdin_closed = zmf::reopen_closed_standard_fds().input;
    std::signal(SIGPIPE, SIG_IGN);
    zmf::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: zmf2rd-cups job-id user title copies options [file]\n");
        return zmf::kExitFailure;
    }

    zmf::requests::ConverterOptions mapped = [&] {
        zmf::cups::JobSettings settings(argv[5], std::getenv("PPD"));
        return zmf::requests::converter_options(
            [&](std::string_view name) { return settings.value(name); });
    }();
    if (!mapped.error.empty()) {
        err.write("ERROR: " + mapped.error + "\n");
        return zmf::kExitFailure;
    }
    if (std::atoi(argv[4]) > 1) {
        err.write(std::string("WARNING: ") + argv[4] +
                  " copies asked for; plotted once, as a plotter does not change its paper by "
                  "itself\n");
    }

    // The plot goes to the standard output, for the backend.
    zmf::ConversionRequest request{argc == 7 ? argv[6] : "-", "(standard output)", mapped.settings};
    zmf::cups::ConverterStatus status_lines(err);
    zmf::RunIo io(status_lines);
    io.stdin_closed = stdin_closed;
    io.output_fd = 1;
    int status = zmf::convert(request, io).status;
    status_lines.finish();
    std::fflush(stderr);
    return status == 0 ? 0 : zmf::kExitFailure;
}
