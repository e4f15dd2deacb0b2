// The station's jobs in SQLite: each plotter's queue keeps its order, a job that was plotting
// when the station stopped is interrupted when it starts again, and a database that cannot
// be read is never started afresh over.
#include "station/job_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "station/database.hpp"
#include "tests/helpers/cli_support.hpp"

namespace rdgl::station {
namespace {

namespace fs = std::filesystem;

JobRecord job_for(const std::string& plotter, const std::string& name) {
    JobRecord job;
    job.name = name;
    job.plotter = plotter;
    job.kind = JobKind::metafile;
    job.state = JobState::ready;
    job.options = {{"pens", "21"}};
    job.total = 1000;
    return job;
}

std::vector<std::string> queue_of(JobStore& store, const std::string& plotter) {
    std::vector<std::string> names;
    for (const JobRecord& job : store.jobs()) {
        if (job.plotter == plotter) {
            names.push_back(job.name);
        }
    }
    return names;
}

TEST(JobStore, EachPlottersQueueKeepsItsOrderWhichCanBeChanged) {
    fs::path dir = zmf::test::scratch_dir("job_store_queue");
    std::string error;
    std::optional<JobStore> store = JobStore::open((dir / "station.db").string(), error);
    ASSERT_TRUE(store) << error;
    int64_t a = store->add(job_for("desk", "a.zmf"));
    int64_t b = store->add(job_for("desk", "b.zmf"));
    int64_t c = store->add(job_for("desk", "c.zmf"));
    EXPECT_GT(store->add(job_for("wall", "w.zmf")), 0);
    ASSERT_GT(a, 0) << store->error();
    EXPECT_NE(a, b);
    EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"a.zmf", "b.zmf", "c.zmf"}));
    ASSERT_TRUE(store->move(c, 1));
    EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"c.zmf", "a.zmf", "b.zmf"}));
    ASSERT_TRUE(store->move(c, 99));
    EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"a.zmf", "b.zmf", "c.zmf"}));
    EXPECT_EQ(queue_of(*store, "wall"), (std::vector<std::string>{"w.zmf"}));
    ASSERT_TRUE(store->remove(b));
    EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"a.zmf", "c.zmf"}));
    EXPECT_FALSE(store->remove(b)) << "no such job any more";
    EXPECT_FALSE(store->move(b, 1));
    EXPECT_FALSE(store->set_state(12345, JobState::done));

    std::optional<JobRecord> got = store->job(a);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->options, (zmf::requests::Pairs{{"pens", "21"}}));
    EXPECT_EQ(got->total, 1000);
    EXPECT_EQ(got->state, JobState::ready);
    EXPECT_FALSE(store->job(b));
    fs::remove_all(dir);
}

TEST(JobStore, APlotIsInterruptedAndAConversionKeptWhenTheStationStartsAgain) {
    fs::path dir = zmf::test::scratch_dir("job_store_interrupted");
    std::string path = (dir / "station.db").string();
    std::string error;
    int64_t plotting = 0, paused = 0, pen = 0, done = 0, converting = 0;
    {
        std::optional<JobStore> store = JobStore::open(path, error);
        ASSERT_TRUE(store) << error;
        plotting = store->add(job_for("desk", "plotting.zmf"));
        paused = store->add(job_for("desk", "paused.zmf"));
        pen = store->add(job_for("wall", "pen.zmf"));
        done = store->add(job_for("wall", "done.zmf"));
        converting = store->add(job_for("wall", "converting.zmf"));
        ASSERT_TRUE(store->set_state(plotting, JobState::plotting));
        ASSERT_TRUE(store->set_progress(plotting, 700, 512));
        ASSERT_TRUE(store->set_state(paused, JobState::paused));
        ASSERT_TRUE(store->set_state(pen, JobState::pen_change));
        ASSERT_TRUE(store->set_state(done, JobState::done));
        ASSERT_TRUE(store->set_state(converting, JobState::converting));
    }
    std::vector<int64_t> interrupted_now;
    std::optional<JobStore> again = JobStore::open(path, error, &interrupted_now);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(interrupted_now, (std::vector<int64_t>{plotting, paused, pen}));
    EXPECT_EQ(again->job(plotting)->state, JobState::interrupted);
    EXPECT_EQ(again->job(plotting)->drawn, 512);
    EXPECT_EQ(again->job(plotting)->sent, 700);
    EXPECT_EQ(again->job(paused)->state, JobState::interrupted);
    EXPECT_EQ(again->job(pen)->state, JobState::interrupted);
    EXPECT_EQ(again->job(done)->state, JobState::done);
    // A cut conversion stays converting: the station converts it again.
    EXPECT_EQ(again->job(converting)->state, JobState::converting);
    fs::remove_all(dir);
}

TEST(JobStore, ADatabaseThatCannotBeReadIsNamedAndKept) {
    fs::path dir = zmf::test::scratch_dir("job_store_corrupt");
    std::string path = (dir / "station.db").string();
    std::string garbage(8192, 'x');
    zmf::test::write_file(path, garbage);
    std::string error;
    EXPECT_FALSE(JobStore::open(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(zmf::test::read_file(path), garbage) << "the file is left as it was";

    // A database whose pages were damaged after it was written.
    fs::path good = dir / "good.db";
    {
        std::optional<JobStore> store = JobStore::open(good.string(), error);
        ASSERT_TRUE(store) << error;
        for (int i = 0; i < 200; ++i) {
            ASSERT_NE(
                store->add(job_for("desk", "job" + std::to_string(i) + std::string(200, 'n'))), 0);
        }
    }
    std::string bytes = zmf::test::read_file(good);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    fs::remove(dir / "good.db-wal");
    fs::remove(dir / "good.db-shm");
    zmf::test::write_file(good, bytes);
    EXPECT_FALSE(JobStore::open(good.string(), error));
    EXPECT_NE(error.find(good.string()), std::string::npos) << error;

    EXPECT_FALSE(JobStore::open((dir / "no/such/folder/station.db").string(), error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

int64_t user_version(const std::string& path) {
    std::string error;
    std::optional<Database> db = Database::open(path, error);
    EXPECT_TRUE(db) << error;
    Statement read = db->prepare("PRAGMA user_version");
    return read.step() ? read.integer(0) : -1;
}

// The table's version is kept in the database; one from before the versions (a jobs table
// and its rows, version 0) is brought up to this station's and keeps its jobs; one from a
// newer station is refused, named, and left as it was.
TEST(JobStore, TheTablesVersionIsKeptAndANewerOneIsRefused) {
    fs::path dir = zmf::test::scratch_dir("job_store_versions");
    std::string fresh = (dir / "fresh.db").string();
    std::string error;
    ASSERT_TRUE(JobStore::open(fresh, error)) << error;
    EXPECT_EQ(user_version(fresh), kJobSchemaVersion);

    std::string old = (dir / "old.db").string();
    {
        std::optional<Database> db = Database::open(old, error);
        ASSERT_TRUE(db) << error;
        ASSERT_EQ(db->exec("CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                           "NULL, plotter TEXT NOT NULL, kind TEXT NOT NULL, state TEXT NOT NULL, "
                           "options TEXT NOT NULL, position INTEGER NOT NULL, sent INTEGER NOT "
                           "NULL DEFAULT 0, drawn INTEGER NOT NULL DEFAULT 0, total INTEGER NOT "
                           "NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '', statistics TEXT NOT "
                           "NULL DEFAULT '');"
                           "INSERT INTO jobs (name, plotter, kind, state, options, position) "
                           "VALUES ('kept.zmf', 'desk', 'metafile', 'done', "
                           "'pens=21&fill=none', 1);"),
                  "");
    }
    {
        std::optional<JobStore> store = JobStore::open(old, error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"kept.zmf"}));
        // Its options, kept as "a=1&b=2" before version 2, are read as they were given.
        EXPECT_EQ(store->jobs().at(0).options,
                  (zmf::requests::Pairs{{"pens", "21"}, {"fill", "none"}}));
    }
    EXPECT_EQ(user_version(old), kJobSchemaVersion);
    {
        std::optional<Database> db = Database::open(old, error);
        ASSERT_TRUE(db) << error;
        Statement row = db->prepare("SELECT options FROM jobs");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.text(0), R"({"pens":"21","fill":"none"})");
    }

    // A table of version 3, whose check takes metafiles and streams alone, takes drawings
    // once brought up, with its jobs and its ids' sequence kept.
    std::string checked = (dir / "checked.db").string();
    {
        std::optional<JobStore> store = JobStore::open(checked, error);
        ASSERT_TRUE(store) << error;
    }
    {
        std::optional<Database> db = Database::open(checked, error);
        ASSERT_TRUE(db) << error;
        ASSERT_EQ(db->exec("DROP TABLE jobs;"
                           "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                           "NULL, plotter TEXT NOT NULL, kind TEXT NOT NULL CHECK (kind IN "
                           "('metafile', 'stream')), state TEXT NOT NULL, options TEXT NOT NULL, "
                           "position INTEGER NOT NULL, sent INTEGER NOT NULL DEFAULT 0, drawn "
                           "INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL DEFAULT 0, error "
                           "TEXT NOT NULL DEFAULT '', statistics TEXT NOT NULL DEFAULT '', "
                           "as_written INTEGER NOT NULL DEFAULT 0);"
                           "INSERT INTO jobs (id, name, plotter, kind, state, options, position) "
                           "VALUES (7, 'kept.rd', 'desk', 'stream', 'done', '{}', 1);"
                           "DELETE FROM jobs WHERE id = 7;"
                           "INSERT INTO jobs (id, name, plotter, kind, state, options, position) "
                           "VALUES (3, 'kept.rd', 'desk', 'stream', 'done', '{}', 1);"
                           "PRAGMA user_version = 3;"),
                  "");
    }
    {
        std::optional<JobStore> store = JobStore::open(checked, error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(queue_of(*store, "desk"), (std::vector<std::string>{"kept.rd"}));
        JobRecord drawing;
        drawing.name = "drawing.svg";
        drawing.plotter = "desk";
        drawing.kind = JobKind::svg;
        int64_t id = store->add(drawing);
        EXPECT_EQ(id, 8) << store->error();  // after the 7 that was taken once
        EXPECT_EQ(store->job(id)->kind, JobKind::svg);
    }
    EXPECT_EQ(user_version(checked), kJobSchemaVersion);

    std::string newer = (dir / "newer.db").string();
    {
        ASSERT_TRUE(JobStore::open(newer, error)) << error;
        std::optional<Database> db = Database::open(newer, error);
        ASSERT_TRUE(db) << error;
        ASSERT_EQ(db->exec("PRAGMA user_version = " + std::to_string(kJobSchemaVersion + 1)), "");
    }
    EXPECT_FALSE(JobStore::open(newer, error));
    EXPECT_NE(error.find(newer), std::string::npos) << error;
    EXPECT_NE(error.find("newer than this station's"), std::string::npos) << error;
    EXPECT_EQ(user_version(newer), kJobSchemaVersion + 1);
    fs::remove_all(dir);
}

// A statement prepared once is used again and again: reads between writes see every change,
// and an update of a job that is not there changes nothing and says so.
TEST(JobStore, StatementsUsedAgainSeeEveryChange) {
    fs::path dir = zmf::test::scratch_dir("job_store_reuse");
    std::string error;
    std::optional<JobStore> store = JobStore::open((dir / "station.db").string(), error);
    ASSERT_TRUE(store) << error;
    int64_t id = store->add(job_for("desk", "a.zmf"));
    ASSERT_GT(id, 0);
    for (int64_t drawn = 1; drawn <= 5; ++drawn) {
        ASSERT_TRUE(store->set_progress(id, drawn * 10, drawn)) << store->error();
        std::optional<JobRecord> job = store->job(id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->drawn, drawn);
        EXPECT_EQ(job->sent, drawn * 10);
    }
    ASSERT_TRUE(store->set_converted(id, 77, R"({"seconds":3})"));
    EXPECT_EQ(store->job(id)->state, JobState::ready);
    EXPECT_EQ(store->job(id)->total, 77);
    EXPECT_FALSE(store->set_progress(id + 1, 1, 1));
    EXPECT_EQ(store->error(), "");
    EXPECT_FALSE(store->set_converted(id + 1, 1, ""));
    EXPECT_FALSE(store->job(id + 1));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rdgl::station
