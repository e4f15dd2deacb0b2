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

namespace rdgl::station {

// The argument that makes the station's program a worker.
inline constexpr std::string_view kJobWorkerArgument = "--job-worker";

struct WorkOutcome {
    enum class End {
        done,           // the worker gave its result
        out_of_memory,  // it needed more than the ceiling
        cancelled,      // the station is closing: the work is done again at its next start
        broken,         // it could not be started, or ended without a result
    };
    End end = End::broken;
    boost::json::object result;  // done: the work's result
    std::string step;            // the last step the worker began
    long peak_kib = 0;           // its peak resident memory
    std::string why;             // broken: what happened
};

// Runs the work in a worker with at most ceiling bytes of memory, until it ends or cancelled
// is set.
WorkOutcome run_work(const boost::json::object& work, uint64_t ceiling,
                     const std::atomic<bool>& cancelled);

// The worker's side: reads the work, does it, writes its steps and result. Its exit status.
int job_worker_main();

}  // namespace rdgl::station
