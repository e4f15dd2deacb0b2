// How every print-queue filter starts and refuses a job: its standard descriptors made safe,
// a broken pipe an error rather than a signal, the spooler's arguments checked, and the job's
// settings read from its options and the queue's description.
#pragma once

#include <memory>
#include <optional>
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

// Starts the filter named program: reopens a closed standard descriptor on /dev/null, ignores
// SIGPIPE, and reads the job from argv. None where the arguments are not the spooler's: the
// usage line has then gone to err, and the filter ends with kExitFailure.
std::optional<FilterJob> start_filter(std::string_view program, int argc, char** argv,
                                      ByteSink& err);

// Says why the job cannot be done, as the spooler shows it ("ERROR: ..."), and gives the
// filter's exit status for it.
int refuse_job(ByteSink& err, std::string_view why);

// For a filter that writes a plot: more than one copy asked for is plotted once, and said so.
void warn_of_copies(const FilterJob& job, ByteSink& err);

}  // namespace zmf::cups
