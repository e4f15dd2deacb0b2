// A job's heavy work (job_work.hpp) run in a process of its own under a memory ceiling, so
// that a work that would take more memory than the station may use ends that process, never
// the station, and says so. The process is the station's own program, started as
// "rdgld --job-worker": it reads the work as JSON on its standard input, writes each step it
// begins ({"step": ...}) and at last its result as lines of JSON on its standard output.
#pragma once

#include <atomic>
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <variant>

#include "station/job_work.hpp"

namespace zmf::station {

// The argument that makes the station's program a worker.
inline constexpr std::string_view kJobWorkerArgument = "--job-worker";

// How a work ended: with its result; past the memory ceiling, at the step it had begun;
// cancelled, the station closing (the work is done again at its next start); or broken, not
// started or ended without a result, with what happened.
namespace work_end {
struct Done {
    boost::json::object result;
};
struct OutOfMemory {
    std::string step;
};
struct Cancelled {};
struct Broken {
    std::string why;
};
}  // namespace work_end
using WorkEnd =
    std::variant<work_end::Done, work_end::OutOfMemory, work_end::Cancelled, work_end::Broken>;

// The program a worker runs: the station's own ("/proc/self/exe"), or the one named.
struct Worker {
    std::string program = "/proc/self/exe";
    uint64_t ceiling = 0;  // the most memory the work may take, in bytes
};

// Runs the work in a worker, until it ends or cancelled is set.
WorkEnd run_work(const boost::json::object& work, const Worker& worker,
                 const std::atomic<bool>& cancelled);
// The same of a job's conversion, and of a picture.
WorkEnd run_work(const ConversionWork& work, const Worker& worker,
                 const std::atomic<bool>& cancelled);
WorkEnd run_work(const PictureWork& work, const Worker& worker, const std::atomic<bool>& cancelled);

// The worker's side: reads the work, does it, writes its steps and result. Its exit status.
int job_worker_main();

}  // namespace zmf::station
