// How every print-queue filter starts and refuses a job: its standard descriptors made safe,
// a broken pipe an error rather than a signal, the spooler's arguments checked, and the job's
// settings read from its options and the queue's description.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cups/job_settings.hpp"
#include "io/byte_sink.hpp"

namespace zmf::cups {

// A job as the spooler hands it to a filter: "PROGRAM job-id user title copies options
// [file]", with the queue's description in $PPD.
struct FilterJob {
    std::string title;   // the job's title
    std::string copies;  // the copies asked for, as the spooler writes them
    std::string input;   // the spooled file, or "-" for the standard input
    bool stdin_closed = false;
    std::unique_ptr<JobSettings> settings;
};

// What a filter does with its job, its messages to err (the standard error, which the spooler
// reads): its exit status, 0 when the job is done.
using JobRun = int (*)(const FilterJob& job, io::ByteSink& err);

// The whole of a filter's main, for the filter named program: reopens a closed standard
// descriptor on /dev/null, ignores SIGPIPE, reads the job from argv (where the arguments are
// not the spooler's, says the usage line and fails), runs it, and ends with the standard error
// flushed and 0 for a job done, kExitFailure for any other.
int run_filter(std::string_view program, int argc, char** argv, JobRun run);

// Says why the job cannot be done, as the spooler shows it ("ERROR: ..."), and gives the
// filter's exit status for it.
int refuse_job(io::ByteSink& err, std::string_view why);

// For a filter that writes a plot: more than one copy asked for is plotted once, and said so.
void warn_of_copies(const FilterJob& job, io::ByteSink& err);

}  // namespace zmf::cups
