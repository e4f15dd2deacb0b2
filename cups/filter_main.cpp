// zmf2rd-cups: the print queue's filter from a ZMF metafile to the plotter stream. The
// spooler runs it as "zmf2rd-cups job-id user title copies options [file]"; it converts the
// file (or the standard input) with the job's options and writes the plotter stream on the
// standard output, byte for byte what zmf2rd writes to a file; with optimise=yes, the stream
// as rdglopt writes it from that (fewer pen changes and less travel, the same drawing).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "optimise/optimiser.hpp"
#include "requests/job_options.hpp"

namespace {

// Writes all of bytes to the descriptor.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The queue's pens as the optimiser takes them: every pen of the job's pen width (the
// converter's -W, which is the plotter's pen), and the pen-change time the queue or the job
// gives. A value the table cannot take leaves its default, and a warning says so.
rdgl::PenTable pen_table(const zmf::cups::JobSettings& settings, zmf::FileSink& err) {
    rdgl::PenTable pens;
    if (std::optional<std::string> width = settings.value("pen-width")) {
        if (zmf::Status set = rdgl::set_pen_width(pens, 0, *width); !set.ok()) {
            err.write("WARNING: pen-width " + set.message() + "; the optimiser takes 0.3 mm\n");
        }
    }
    if (std::optional<std::string> time = settings.value("pen-change-time")) {
        if (zmf::Status set = rdgl::set_pen_change_time(pens, *time); !set.ok()) {
            err.write("WARNING: pen-change-time " + set.message() + "; the estimate takes 4 s\n");
        }
    }
    return pens;
}

}  // namespace

int main(int argc, char** argv) {
    bool stdin_closed = zmf::reopen_closed_standard_fds().input;
    std::signal(SIGPIPE, SIG_IGN);
    zmf::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: zmf2rd-cups job-id user title copies options [file]\n");
        return zmf::kExitFailure;
    }

    zmf::cups::JobSettings settings(argv[5], std::getenv("PPD"));
    zmf::requests::ConverterOptions mapped = zmf::requests::converter_options(
        [&](std::string_view name) { return settings.value(name); });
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
    bool optimised = mapped.optimise;

    // The plot goes to the standard output, for the backend; to be optimised, through memory.
    zmf::ConversionRequest request{argc == 7 ? argv[6] : "-", "(standard output)", mapped.settings};
    zmf::cups::ConverterStatus status_lines(err);
    zmf::RunIo io(status_lines);
    io.stdin_closed = stdin_closed;
    std::string stream;
    if (optimised) {
        io.memory_output = &stream;
    } else {
        io.output_fd = 1;
    }
    int status = zmf::convert(request, io).status;
    status_lines.finish();
    if (status == 0 && optimised) {
        rdgl::optimise::OptimiseResult result =
            rdgl::optimise::optimise_stream(stream, {.pens = pen_table(settings, err)});
        if (result.kept_as_written) {
            err.write("WARNING: the plot is sent as converted, not optimised: reordered, " +
                      result.why_kept + "\n");
        } else {
            const rdgl::PlotStatistics& a = result.before.statistics;
            const rdgl::PlotStatistics& b = result.after.statistics;
            err.write("INFO: optimised: " + std::to_string(a.pen_changes) + " -> " +
                      std::to_string(b.pen_changes) + " pen changes, " +
                      rdgl::minutes_and_seconds(a.seconds()) + " -> " +
                      rdgl::minutes_and_seconds(b.seconds()) + "\n");
        }
        if (!write_all(1, result.stream)) {
            err.write("ERROR: cannot write the plot: " + std::string(std::strerror(errno)) + "\n");
            status = zmf::kExitFailure;
        }
    }
    std::fflush(stderr);
    return status == 0 ? 0 : zmf::kExitFailure;
}
