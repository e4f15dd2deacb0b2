// A station in the process, without a socket, for the tests of its rules.
#include "tests/station/in_process_station.hpp"

#include <sys/stat.h>

#include <thread>

#include "station/config.hpp"
#include "station/job_store.hpp"
#include "tests/helpers/cli_support.hpp"

namespace zmf::station::test {

// Runs a Station on a scratch folder and lets a test fill and drive it. put writes a job and its
// files straight into the store, opening the database itself, so it needs no running station; that
// is why the state folder is made here. open starts the Station on the same folder, and wait_for,
// which asks that Station, can be called only after it. refusal_of takes any Station and tells
// whether it refuses an action.
InProcess::InProcess(const std::string& name) : dir_(zmf::test::scratch_dir(name)) {
    fs::create_directories(state_dir());
}

InProcess::~InProcess() {
    // The station goes first, as its state lies in the folder that is removed next.
    station_.reset();
    zmf::test::remove_scratch_dir(dir_);
}

// Each job is added as converting and then moved on to the state wanted. One that is to stay
// converting gets no folder or stream.
int64_t InProcess::put(const std::string& plotter, JobState state, const std::string& stream,
                       const std::string& problem, JobKind kind) {
    zmf::io::Result<JobStore> store = JobStore::open((state_dir() / "station.db").string());
    EXPECT_TRUE(store.ok()) << store.message();
    JobRecord job;
    job.name = "job.rd";
    job.plotter = plotter;
    job.kind = kind;
    job.state = JobState::converting;
    zmf::io::Result<int64_t> id = store->add(job);
    EXPECT_TRUE(id.ok()) << id.message();
    if (state != JobState::converting) {
        // The folder goes by the job's number, which is known only once the store has added it.
        fs::create_directories(folder_of(id.value()));
        zmf::test::write_file(folder_of(id.value()) / "stream.rd", stream);
        EXPECT_TRUE(
            store
                ->set_converted(id.value(), static_cast<int64_t>(stream.size()), R"({"seconds":1})")
                .ok());
        EXPECT_TRUE(store->set_state(id.value(), state, problem).ok());
    }
    return id.value();
}

void InProcess::open(std::vector<std::string> args, bool endless_work) {
    StationConfig config;
    args.insert(args.end(),
                {"--state", state_dir().string(), "--config", "/dev/null", "--job-memory", "256M"});
    // Views into args, so nothing may be added to it after this.
    std::vector<std::string_view> words(args.begin(), args.end());
    zmf::io::Status read = read_station_config(words, config);
    ASSERT_TRUE(read.ok()) << read.message();
    config.worker_program = RDGLD_BINARY;
    if (endless_work) {
        config.worker_program = (dir_ / "endless").string();
        // Stands in for the worker and only sleeps for ten minutes, so a conversion stays under
        // way while a test looks at it. With exec the sleep takes the shell's place, so ending
        // that process leaves no sleep behind.
        zmf::test::write_file(config.worker_program, "#!/bin/sh\nexec sleep 600\n");
        chmod(config.worker_program.c_str(), 0755);
    }
    zmf::io::Result<std::unique_ptr<Station>> opened = Station::open(config, told);
    ASSERT_TRUE(opened.ok()) << opened.message();
    station_ = std::move(opened.value());
}

// Returns the last state seen, which at the limit is not the wanted one, so the caller must
// compare it. A job that cannot be read counts as failed, and so ends a wait for failed as well.
JobState InProcess::wait_for(int64_t id, JobState wanted, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    JobState now = JobState::failed;
    while (std::chrono::steady_clock::now() < deadline) {
        Answer<JobView> job = station_->job(id);
        now = job.ok() ? job->state : JobState::failed;
        if (now == wanted) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return now;
}

std::optional<Refusal> refusal_of(Station& station, JobAction action, int64_t id) {
    // The calls below return answers of different types; this reduces each to its refusal, or to
    // nothing where it was accepted.
    auto refusal = [](const auto& answer) -> std::optional<Refusal> {
        return answer.ok() ? std::nullopt : std::optional<Refusal>(answer.refusal());
    };
    // The action is really carried out, so a call that is not refused changes the job.
    switch (action) {
        case JobAction::plot:
            return refusal(station.plot(id));
        case JobAction::pause:
            return refusal(station.pause(id));
        case JobAction::resume:
            return refusal(station.resume(id));
        case JobAction::carry_on:
            return refusal(station.carry_on(id));
        case JobAction::skip_pen:
            return refusal(station.skip_pen(id));
        case JobAction::stop_here:
            return refusal(station.stop_here(id));
        case JobAction::restart:
            return refusal(station.restart(id));
        case JobAction::as_written:
            return refusal(station.as_written(id));
        case JobAction::pen_map:
            return refusal(station.set_pen_map(id, "#000000=1"));
        case JobAction::stop:
            return refusal(station.stop(id));
        case JobAction::remove:
            return refusal(station.remove(id));
    }
    return std::nullopt;
}

}  // namespace zmf::station::test
