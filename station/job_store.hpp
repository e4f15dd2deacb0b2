// The station's jobs in its database: each job's plotter, kind, state, options, place in its
// plotter's queue, progress and failure. Every change is one transaction, so a power cut or
// kill -9 at any moment leaves a consistent queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.hpp"
#include "requests/pairs.hpp"
#include "station/database.hpp"

namespace zmf::station {

enum class JobKind { metafile, stream, svg };

enum class JobState {
    converting,
    ready,
    plotting,
    pausing,  // asked to pause: the plotter draws what it holds
    paused,
    pen_change,
    done,
    stopped,
    failed,
    interrupted,
};

std::string_view name_of(JobKind kind);
std::string_view name_of(JobState state);
std::optional<JobState> job_state_named(std::string_view name);

struct JobRecord {
    int64_t id = 0;
    std::string name;     // the uploaded file's name, for people
    std::string plotter;  // the plotter's name
    JobKind kind = JobKind::metafile;
    JobState state = JobState::converting;
    // The job options as given, in order: {"pens", "21"}, {"pen-width", "0.5"}.
    zmf::requests::Pairs options;
    int64_t position = 0;    // its place in its plotter's queue, from 1
    int64_t sent = 0;        // bytes of the stream sent
    int64_t drawn = 0;       // bytes of the stream the plotter has drawn
    int64_t total = 0;       // bytes of the stream
    std::string error;       // the converter's or sender's message where it failed
    std::string statistics;  // the preview's figures, a JSON object's text, once converted
    // The stream as converted was asked for in the place of the optimised one: a conversion
    // done again (after a cut) does not optimise it.
    bool as_written = false;
};

// The version of the jobs table that this station writes (PRAGMA user_version); an older
// database is brought up to it step by step when the store opens, a newer one is refused.
inline constexpr int64_t kJobSchemaVersion = 4;

class JobStore {
  public:
    // Opens the store in its database file, making its table where it is new. A job that
    // was plotting, paused or waiting for a pen when the station last stopped is
    // interrupted now (its ids in interrupted_now): nothing plots until someone says so. A
    // job that was converting stays so, for the station to convert again. A failure, with
    // why, when the database cannot be read.
    static zmf::io::Result<JobStore> open(const std::string& path,
                                          std::vector<int64_t>* interrupted_now = nullptr);

    // Adds the job at the end of its plotter's queue: its id.
    zmf::io::Result<int64_t> add(const JobRecord& job);
    // The job; a failure of the kind missing where there is no such job.
    zmf::io::Result<JobRecord> job(int64_t id);
    // Every job, by plotter and place in its queue.
    zmf::io::Result<std::vector<JobRecord>> jobs();

    // Each a transaction of its own; a failure of the kind missing where there is no such
    // job.
    zmf::io::Status set_state(int64_t id, JobState state, std::string_view error_message = "");
    zmf::io::Status set_progress(int64_t id, int64_t sent, int64_t drawn);
    // A converted job: its stream's size and the preview's figures, and ready to plot.
    zmf::io::Status set_converted(int64_t id, int64_t total, std::string_view statistics);
    zmf::io::Status set_as_written(int64_t id);
    // Moves the job to a place in its plotter's queue (from 1; beyond the end is the end).
    zmf::io::Status move(int64_t id, int64_t position);
    zmf::io::Status remove(int64_t id);

    JobStore(JobStore&&) noexcept;
    JobStore& operator=(JobStore&&) noexcept;
    ~JobStore();

  private:
    struct Statements;
    explicit JobStore(Database db);
    // Runs an update of the job in a transaction of its own, which must change its row.
    zmf::io::Status changed_one(Statement& statement, int64_t id);

    Database db_;
    std::unique_ptr<Statements> statements_;  // prepared once, when the store opens
};

}  // namespace zmf::station
