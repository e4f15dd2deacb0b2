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

#include "requests/pairs.hpp"
#include "station/database.hpp"

namespace rdgl::station {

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
    // job that was converting stays so, for the station to convert again. Nothing, with
    // why, when the database cannot be read.
    static std::optional<JobStore> open(const std::string& path, std::string& error,
                                        std::vector<int64_t>* interrupted_now = nullptr);

    // Adds the job at the end of its plotter's queue; returns its id, or 0 (error() says why).
    [[nodiscard]] int64_t add(const JobRecord& job);
    std::optional<JobRecord> job(int64_t id);
    // Every job, by plotter and place in its queue.
    std::vector<JobRecord> jobs();

    // Each a transaction of its own; false when it failed (error() says why) or there is no
    // such job.
    [[nodiscard]] bool set_state(int64_t id, JobState state, std::string_view error_message = "");
    [[nodiscard]] bool set_progress(int64_t id, int64_t sent, int64_t drawn);
    // A converted job: its stream's size and the preview's figures, and ready to plot.
    [[nodiscard]] bool set_converted(int64_t id, int64_t total, std::string_view statistics);
    [[nodiscard]] bool set_as_written(int64_t id);
    // Moves the job to a place in its plotter's queue (from 1; beyond the end is the end).
    [[nodiscard]] bool move(int64_t id, int64_t position);
    [[nodiscard]] bool remove(int64_t id);

    const std::string& error() const { return error_; }

    JobStore(JobStore&&) noexcept;
    JobStore& operator=(JobStore&&) noexcept;
    ~JobStore();

  private:
    struct Statements;
    explicit JobStore(Database db);
    // Runs an update in a transaction of its own: true when it changed one row.
    bool changed_one(Statement& statement);

    Database db_;
    std::unique_ptr<Statements> statements_;  // prepared once, when the store opens
    std::string error_;
};

}  // namespace rdgl::station
