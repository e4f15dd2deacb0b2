// zmf2rd-cups: the print queue's filter from a ZMF metafile to the plotter stream. The
// spooler runs it as "zmf2rd-cups job-id user title copies options [file]"; it converts the
// file (or the standard input) with the job's options and writes the plotter stream on the
// standard output, byte for byte what zmf2rd writes to a file; with optimise=yes, the stream
// as rdglopt writes it from that (fewer pen changes and less travel, the same drawing).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cups/filter_start.hpp"
#include "cups/status_lines.hpp"
#include "driver/run.hpp"
#include "io/byte_sink.hpp"
#include "io/exit_status.hpp"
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
zmf::rdgl::PenTable pen_table(const zmf::cups::JobSettings& settings, zmf::io::ByteSink& err) {
    zmf::rdgl::PenTable pens;
    if (std::optional<std::string> width = settings.value("pen-width")) {
        if (zmf::io::Status set = zmf::rdgl::set_pen_width(pens, 0, *width); !set.ok()) {
            err.write("WARNING: pen-width " + set.message() + "; the optimiser takes 0.3 mm\n");
        }
    }
    if (std::optional<std::string> time = settings.value("pen-change-time")) {
        if (zmf::io::Status set = zmf::rdgl::set_pen_change_time(pens, *time); !set.ok()) {
            err.write("WARNING: pen-change-time " + set.message() + "; the estimate takes 4 s\n");
        }
    }
    return pens;
}

// The job converted with its options (and optimised where it asks), its plot on the standard
// output.
int plot_job(const zmf::cups::FilterJob& job, zmf::io::ByteSink& err) {
    zmf::io::Result<zmf::requests::ConverterOptions> mapped = zmf::requests::converter_options(
        [&](std::string_view name) { return job.settings->value(name); });
    if (!mapped.ok()) {
        return zmf::cups::refuse_job(err, mapped.message());
    }
    zmf::cups::warn_of_copies(job, err);

    bool optimised = mapped->optimise;

    // The plot goes to the standard output, for the backend; to be optimised, through memory.
    zmf::driver::ConversionRequest request{job.input, "(standard output)", mapped->settings};
    zmf::cups::ConverterStatus status_lines(err);
    zmf::io::RunIo io(status_lines);
    io.stdin_closed = job.stdin_closed;
    std::string stream;
    zmf::driver::PlotRoutes routes;
    if (optimised) {
        routes.memory_output = &stream;
    } else {
        routes.output_fd = 1;
    }
    int status = zmf::driver::convert(request, io, routes).status;
    status_lines.finish();
    if (status == 0 && optimised) {
        zmf::optimise::OptimiseResult result =
            zmf::optimise::optimise_stream(stream, {.pens = pen_table(*job.settings, err)});
        if (result.kept_as_written) {
            err.write("WARNING: the plot is sent as converted, not optimised: reordered, " +
                      result.why_kept + "\n");
        } else {
            const zmf::rdgl::PlotStatistics& a = result.before.statistics;
            const zmf::rdgl::PlotStatistics& b = result.after.statistics;
            err.write("INFO: optimised: " + std::to_string(a.pen_changes) + " -> " +
                      std::to_string(b.pen_changes) + " pen changes, " +
                      zmf::rdgl::minutes_and_seconds(a.seconds()) + " -> " +
                      zmf::rdgl::minutes_and_seconds(b.seconds()) + "\n");
        }
        if (!write_all(1, result.stream)) {
            status = zmf::cups::refuse_job(
                err, "cannot write the plot: " + std::string(std::strerror(errno)));
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return zmf::cups::run_filter("zmf2rd-cups", argc, argv, plot_job);
}
