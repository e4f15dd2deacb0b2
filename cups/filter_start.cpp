// How every print-queue filter starts and refuses a job.
#include "cups/filter_start.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "io/exit_status.hpp"
#include "io/standard_fds.hpp"
#include "units/number_text.hpp"

namespace zmf::cups {

// Wraps one callback in the steps filters share: the arguments become a FilterJob, the callback
// does the work, and its status is narrowed to two values. The descriptors are repaired first,
// because a file opened while 0, 1 or 2 is closed, such as the PPD, would take that number and mix
// with the job's data or messages.
int run_filter(std::string_view program, int argc, char** argv, JobRun run) {
    bool stdin_closed = io::reopen_closed_standard_fds().input;
    std::signal(SIGPIPE, SIG_IGN);
    io::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: " + std::string(program) + " job-id user title copies options [file]\n");
        return io::kExitFailure;
    }
    FilterJob job;
    job.title = argv[3];
    job.copies = argv[4];
    job.input = argc == 7 ? argv[6] : "-";
    job.stdin_closed = stdin_closed;
    // PPD may be unset; JobSettings takes the null and then knows the job's own options alone.
    job.settings = std::make_unique<JobSettings>(argv[5], std::getenv("PPD"));
    int status = run(job, err);
    std::fflush(stderr);
    return status == 0 ? 0 : io::kExitFailure;
}

int refuse_job(io::ByteSink& err, std::string_view why) {
    err.write("ERROR: " + std::string(why) + "\n");
    return io::kExitFailure;
}

void warn_of_copies(const FilterJob& job, io::ByteSink& err) {
    // The lower bound of 2 lets the usual "1" pass without a warning.
    if (units::read_whole<long>(job.copies, {.lowest = 2})) {
        err.write("WARNING: " + job.copies +
                  " copies asked for; plotted once, as a plotter does not change its paper by "
                  "itself\n");
    }
}

}  // namespace zmf::cups
