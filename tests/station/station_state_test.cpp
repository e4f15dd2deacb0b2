// The station's state folder is its own: one station at a time, nobody else's to read or
// change, a database of another program never taken over, and a plot that cannot be
// recorded never started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "station/database.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Starts real station processes on scratch folders and checks how they treat their state folder:
// who may share it, which modes it gets, which databases are refused and what a full disk does to
// a plot. Tests that expect a refusal go through start_and_fail and look at exit status and error
// text; the others keep a RunningStation in a block and talk to it over HTTP. Those blocks matter,
// because a folder takes one station at a time and a disk in use cannot be unmounted. The config
// is /dev/null, which reads as empty, so only the arguments given here count.
std::vector<std::string> state_station_args(const fs::path& state) {
    return {"--state", state.string(), "--config", "/dev/null"};
}

// A start that should be refused; one that is not ends after 10 s (status 124), so that the
// test fails rather than waits for ever.
Outcome start_and_fail(const fs::path& dir, const fs::path& state) {
    std::vector<std::string> args{"10", RDGLD_BINARY};
    std::vector<std::string> station = state_station_args(state);
    args.insert(args.end(), station.begin(), station.end());
    args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(free_port())});
    // timeout passes on the program's own exit status when it ends in time, so a status of 1 in
    // the tests below is the station's own refusal.
    return run_program("/usr/bin/timeout", dir, args, "");
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 040700 becomes 0700. A path that cannot be read gives 0, which matches none of the modes
    // expected below.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Gives an empty string for a body that is not JSON, not an object, or has no string under the
// name, so a bad reply fails the caller's comparison instead of throwing. A missing field and an
// empty one look the same.
std::string field(const std::string& body, const char* name) {
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec || !v.is_object() || !v.as_object().contains(name) ||
        !v.as_object().at(name).is_string()) {
        return "";
    }
    return std::string(v.as_object().at(name).as_string());
}

TEST(StationState, ASecondStationOnTheFolderIsRefusedAndTheFirstGoesOn) {
    fs::path dir = scratch_dir("station_two_on_one_folder");
    RunningStation first(dir, state_station_args(dir / "state"));
    ASSERT_TRUE(first.ok());
    Outcome second = start_and_fail(dir, dir / "state");
    EXPECT_EQ(second.status, 1);
    // The message has to name the process that holds the folder, so the first station must still
    // be running when the second starts.
    EXPECT_NE(second.err.find("another station (process " + std::to_string(first.pid()) +
                              ") uses the state folder '" + (dir / "state").string() + "'"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(first.get("/api/jobs").status, 200);
    fs::remove_all(dir);
}

TEST(StationState, WhatTheStationMakesIsItsOwnWhateverTheUmask) {
    fs::path dir = scratch_dir("station_modes");
    // Under 022 a folder asked for with 0777 comes out as 0755 and a file asked for with 0666 as
    // 0644, so the 0700 and 0600 expected below cannot come from the umask.
    mode_t old = umask(022);
    {
        RunningStation station(dir, state_station_args(dir / "state"));
        ASSERT_TRUE(station.ok());
        HttpReply made = station.post("/api/jobs?plotter=none", "IN;");
        EXPECT_EQ(made.status, 400);  // no such plotter: only the database is written
    }
    umask(old);
    EXPECT_EQ(mode_of(dir / "state"), 0700u);
    EXPECT_EQ(mode_of(dir / "state" / "station.db"), 0600u);
    EXPECT_EQ(mode_of(dir / "state" / "spool"), 0700u);

    // A folder that an earlier station left open to reading is closed.
    fs::permissions(dir / "state", fs::perms(0755));
    // Others could read these but not write to them, which is why the station is expected to
    // tighten the modes and go on, unlike the 0777 folder of the next test.
    fs::permissions(dir / "state" / "station.db", fs::perms(0644));
    {
        RunningStation station(dir, state_station_args(dir / "state"));
        ASSERT_TRUE(station.ok());
    }
    EXPECT_EQ(mode_of(dir / "state"), 0700u);
    EXPECT_EQ(mode_of(dir / "state" / "station.db"), 0600u);
    fs::remove_all(dir);
}

TEST(StationState, AFolderOthersMayChangeIsRefused) {
    fs::path dir = scratch_dir("station_open_folder");
    fs::create_directories(dir / "state");
    // Set after creation because the umask cuts the mode of a new folder; 0777 under 022 would be
    // 0755, which is not refused.
    fs::permissions(dir / "state", fs::perms(0777));
    Outcome refused = start_and_fail(dir, dir / "state");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("others may write in the state folder"), std::string::npos)
        << refused.err;
    // The refusal has to come before anything is written: neither database nor spool may appear.
    EXPECT_TRUE(fs::is_empty(dir / "state"));

    // Only root can give a folder away, so this half is left out for other users. The mode goes
    // back to 0700 first, leaving the owner as the one ground for refusal.
    if (geteuid() == 0) {
        // Another user's folder, which root could otherwise take.
        fs::permissions(dir / "state", fs::perms(0700));
        ASSERT_EQ(chown((dir / "state").c_str(), 65534, 65534), 0);
        Outcome foreign = start_and_fail(dir, dir / "state");
        EXPECT_EQ(foreign.status, 1);
        EXPECT_NE(foreign.err.find("belongs to another user (uid 65534)"), std::string::npos)
            << foreign.err;
        EXPECT_TRUE(fs::is_empty(dir / "state"));
    }
    fs::remove_all(dir);
}

TEST(StationState, AnotherProgramsDatabaseIsNeverTakenOver) {
    fs::path dir = scratch_dir("station_foreign_database");
    fs::create_directories(dir / "state");
    const struct {
        const char* what;
        const char* sql;
        const char* said;
    } cases[] = {
        {"another table", "CREATE TABLE notes (text TEXT);", "a table 'notes'"},
        {"a jobs table of its own", "CREATE TABLE jobs (id INTEGER, what TEXT);",
         "its table 'jobs' is not the station's"},
        {"another program's mark", "PRAGMA application_id = 1234; CREATE TABLE t (x);",
         "application id 1234"},
    };
    for (const auto& c : cases) {
        fs::path db_path = dir / "state" / "station.db";
        fs::remove(db_path);
        {
            zmf::io::Result<zmf::station::Database> db =
                zmf::station::Database::open(db_path.string());
            ASSERT_TRUE(db.ok()) << db.message();
            ASSERT_EQ(db->exec(c.sql).message(), "");
        }
        std::string before = read_file(db_path);
        Outcome refused = start_and_fail(dir, dir / "state");
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find("is not the station's"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_EQ(read_file(db_path), before) << c.what;
    }
    fs::remove_all(dir);
}

// A Plot that the station cannot record is refused with 507, and the job says why; nothing
// reaches the plotter. Needs root, for a small tmpfs.
TEST(StationState, APlotOnAFullStateFolderIsRefusedAndSaysWhy) {
    fs::path dir = scratch_dir("station_full_plot");
    SmallDisk disk(dir / "small", 1024);
    if (!disk.ok()) {
        GTEST_SKIP() << disk.why();
    }
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    {
        std::vector<std::string> args = state_station_args(disk.path() / "state");
        args.insert(args.end(), {"--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query"});
        RunningStation station(dir, args);
        ASSERT_TRUE(station.ok());
        HttpReply made = station.post("/api/jobs?plotter=desk&name=small", "IN;SP1;PD10,10;PU;");
        ASSERT_EQ(made.status, 201) << made.body;
        // The job must be ready before the disk is filled; otherwise preparing it could fail and
        // the plot request would not be what is tested. It is job 1 because the database is new.
        std::string ready = wait_for_job(
            station.port(), 1,
            [](const std::string& body) { return field(body, "state") == "ready"; }, 10s);
        ASSERT_EQ(field(ready, "state"), "ready") << ready;
        // Whatever room is left is taken.
        std::FILE* filler = std::fopen((disk.path() / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::string block(4096, 'f');
        // fwrite alone may only fill the stdio buffer; the flush hands each block to the system,
        // so a full disk ends the loop at once.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        HttpReply plot = station.post("/api/jobs/1/plot");
        EXPECT_EQ(plot.status, 507) << plot.body;
        EXPECT_NE(field(plot.body, "error").find("the state folder cannot be written"),
                  std::string::npos)
            << plot.body;
        // The refusal leaves the job ready, not failed or plotting, and the reason stays readable
        // on the job after the reply to the plot request is gone.
        std::string job = station.get("/api/jobs/1").body;
        EXPECT_EQ(field(job, "state"), "ready") << job;
        EXPECT_NE(field(job, "error").find("the state folder cannot be written"), std::string::npos)
            << job;
        // Bytes sent by mistake would need a moment to arrive; without the pause the empty check
        // could pass too early.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(plotter.received(), "");
    }
    // Comes after the station's block, since a file system with files still open on it is busy and
    // does not unmount.
    disk.unmount();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
