// The station's jobs in SQLite: each plotter's queue keeps its order, a job that was plotting
// when the station stopped is interrupted when it starts again, and a database that cannot
// be read is never started afresh over.
#include "station/job_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "station/database.hpp"
#include "tests/helpers/cli_support.hpp"

namespace zmf::station {
namespace {

namespace fs = std::filesystem;

// The id is left unset here, since the store gives it when the job is added. The option and the
// total of 1000 are there to be compared once the job is read back.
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

// The job added to the store: its id, or 0 where it cannot be.
int64_t added(JobStore& store, const JobRecord& job) {
    // An EXPECT, because gtest's ASSERT macros return from the function without a value and so
    // cannot stand in one that returns an id. The failure is still recorded, and callers stop on
    // the 0, which is no id of a row since SQLite's AUTOINCREMENT starts at 1.
    zmf::io::Result<int64_t> id = store.add(job);
    EXPECT_TRUE(id.ok()) << id.message();
    return id.ok() ? id.value() : 0;
}

// The names of one plotter's jobs in the order jobs() lists them. Nothing is sorted here, so a
// test that compares the result checks the store's own order. Where the jobs cannot be read, the
// failure is recorded and the list is empty.
std::vector<std::string> queue_of(JobStore& store, const std::string& plotter) {
    std::vector<std::string> names;
    zmf::io::Result<std::vector<JobRecord>> jobs = store.jobs();
    EXPECT_TRUE(jobs.ok()) << jobs.message();
    // value() is asked for only on a result that is ok. Either branch gives a temporary vector,
    // which the range-for keeps alive until the loop ends.
    for (const JobRecord& job : jobs.ok() ? jobs.value() : std::vector<JobRecord>{}) {
        if (job.plotter == plotter) {
            names.push_back(job.name);
        }
    }
    return names;
}

// Each change to the queue is followed by a read of the whole queue, so a move must shift the
// neighbours rightly too, not only the job it names.
TEST(JobStore, EachPlottersQueueKeepsItsOrderWhichCanBeChanged) {
    fs::path dir = zmf::test::scratch_dir("job_store_queue");
    zmf::io::Result<JobStore> store = JobStore::open((dir / "station.db").string());
    ASSERT_TRUE(store.ok()) << store.message();
    int64_t a = added(store.value(), job_for("desk", "a.zmf"));
    int64_t b = added(store.value(), job_for("desk", "b.zmf"));
    int64_t c = added(store.value(), job_for("desk", "c.zmf"));
    // Added to another plotter so that the moves on "desk" have a queue they must leave alone,
    // which is looked at after them.
    EXPECT_GT(added(store.value(), job_for("wall", "w.zmf")), 0);
    ASSERT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(queue_of(store.value(), "desk"),
              (std::vector<std::string>{"a.zmf", "b.zmf", "c.zmf"}));
    // Places count from 1, the front: a, b, c becomes c, a, b, and the jobs passed over keep their
    // order.
    ASSERT_TRUE(store->move(c, 1).ok());
    EXPECT_EQ(queue_of(store.value(), "desk"),
              (std::vector<std::string>{"c.zmf", "a.zmf", "b.zmf"}));
    // A place past the end means the end: 99 in a queue of three puts c last again.
    ASSERT_TRUE(store->move(c, 99).ok());
    EXPECT_EQ(queue_of(store.value(), "desk"),
              (std::vector<std::string>{"a.zmf", "b.zmf", "c.zmf"}));
    EXPECT_EQ(queue_of(store.value(), "wall"), (std::vector<std::string>{"w.zmf"}));
    // Taken from the middle, so that the jobs on both sides must close up in order.
    ASSERT_TRUE(store->remove(b).ok());
    EXPECT_EQ(queue_of(store.value(), "desk"), (std::vector<std::string>{"a.zmf", "c.zmf"}));
    EXPECT_EQ(store->remove(b).fault(), zmf::io::Fault::missing) << "no such job any more";
    // A change to a job that is gone, or to an id that was never given, must fail and not pass for
    // a change made to no rows.
    EXPECT_FALSE(store->move(b, 1).ok());
    EXPECT_FALSE(store->set_state(12345, JobState::done).ok());

    zmf::io::Result<JobRecord> got = store->job(a);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got->options, (zmf::requests::Pairs{{"pens", "21"}}));
    EXPECT_EQ(got->total, 1000);
    EXPECT_EQ(got->state, JobState::ready);
    EXPECT_EQ(store->job(b).status().fault(), zmf::io::Fault::missing);
    fs::remove_all(dir);
}

// Five jobs are left in different states, the store is closed and the same file opened again. Only
// the states of a plot under way (plotting, paused, waiting for a pen) turn to interrupted; done
// and converting stay.
TEST(JobStore, APlotIsInterruptedAndAConversionKeptWhenTheStationStartsAgain) {
    fs::path dir = zmf::test::scratch_dir("job_store_interrupted");
    std::string path = (dir / "station.db").string();
    // Declared outside the block because the ids are compared after the first store is gone.
    int64_t plotting = 0, paused = 0, pen = 0, done = 0, converting = 0;
    {
        zmf::io::Result<JobStore> store = JobStore::open(path);
        ASSERT_TRUE(store.ok()) << store.message();
        plotting = added(store.value(), job_for("desk", "plotting.zmf"));
        paused = added(store.value(), job_for("desk", "paused.zmf"));
        pen = added(store.value(), job_for("wall", "pen.zmf"));
        done = added(store.value(), job_for("wall", "done.zmf"));
        converting = added(store.value(), job_for("wall", "converting.zmf"));
        ASSERT_TRUE(store->set_state(plotting, JobState::plotting).ok());
        // Sent comes first, then drawn. The two numbers differ, so a mix-up of the columns would
        // show when they are read back.
        ASSERT_TRUE(store->set_progress(plotting, 700, 512).ok());
        ASSERT_TRUE(store->set_state(paused, JobState::paused).ok());
        ASSERT_TRUE(store->set_state(pen, JobState::pen_change).ok());
        ASSERT_TRUE(store->set_state(done, JobState::done).ok());
        ASSERT_TRUE(store->set_state(converting, JobState::converting).ok());
    }
    std::vector<int64_t> interrupted_now;
    // The optional second argument is filled with the ids of the jobs this opening has
    // interrupted, so the caller learns of them without comparing states itself.
    zmf::io::Result<JobStore> again = JobStore::open(path, &interrupted_now);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(interrupted_now, (std::vector<int64_t>{plotting, paused, pen}));
    EXPECT_EQ(again->job(plotting)->state, JobState::interrupted);
    // Interrupting a job changes its state but not its counts: 512 drawn and 700 sent are still
    // there.
    EXPECT_EQ(again->job(plotting)->drawn, 512);
    EXPECT_EQ(again->job(plotting)->sent, 700);
    EXPECT_EQ(again->job(paused)->state, JobState::interrupted);
    EXPECT_EQ(again->job(pen)->state, JobState::interrupted);
    EXPECT_EQ(again->job(done)->state, JobState::done);
    // A cut conversion stays converting: the station converts it again.
    EXPECT_EQ(again->job(converting)->state, JobState::converting);
    fs::remove_all(dir);
}

// Three openings that must fail: a file that was never a database, a real one with damaged pages,
// and one in a folder that does not exist. Each message must name the path, and the first file
// must keep its bytes.
TEST(JobStore, ADatabaseThatCannotBeReadIsNamedAndKept) {
    fs::path dir = zmf::test::scratch_dir("job_store_corrupt");
    std::string path = (dir / "station.db").string();
    // Long enough to be a file of some pages, but without the header SQLite looks for at the
    // start.
    std::string garbage(8192, 'x');
    zmf::test::write_file(path, garbage);
    zmf::io::Result<JobStore> garbled = JobStore::open(path);
    EXPECT_FALSE(garbled.ok());
    EXPECT_NE(garbled.message().find(path), std::string::npos) << garbled.message();
    EXPECT_EQ(zmf::test::read_file(path), garbage) << "the file is left as it was";

    // A database whose pages were damaged after it was written.
    fs::path good = dir / "good.db";
    {
        zmf::io::Result<JobStore> store = JobStore::open(good.string());
        ASSERT_TRUE(store.ok()) << store.message();
        // Two hundred names of over 200 characters come to more than 40,000 bytes, so the table
        // spreads over many pages and there is something past the first to damage.
        for (int i = 0; i < 200; ++i) {
            ASSERT_NE(added(store.value(),
                            job_for("desk", "job" + std::to_string(i) + std::string(200, 'n'))),
                      0);
        }
    }
    std::string bytes = zmf::test::read_file(good);
    // Makes sure the rows have reached the main file and do not sit in a write-ahead log alone;
    // otherwise the loop below would damage little or nothing.
    ASSERT_GT(bytes.size(), 8192u);
    // The first 4096 bytes, with SQLite's header, stay whole, so the file still looks like a
    // database and the damage is found only by reading further. XOR with a value other than zero
    // changes each byte it touches.
    for (std::size_t i = 4096; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    // A log left beside the file could be replayed over the damaged pages and mend them. Removing
    // a file that is not there is no error for fs::remove.
    fs::remove(dir / "good.db-wal");
    fs::remove(dir / "good.db-shm");
    zmf::test::write_file(good, bytes);
    zmf::io::Result<JobStore> damaged = JobStore::open(good.string());
    EXPECT_FALSE(damaged.ok());
    EXPECT_NE(damaged.message().find(good.string()), std::string::npos) << damaged.message();

    // SQLite creates a missing file but not its missing folders, so this opening fails.
    zmf::io::Result<JobStore> nowhere =
        JobStore::open((dir / "no/such/folder/station.db").string());
    EXPECT_FALSE(nowhere.ok());
    EXPECT_NE(nowhere.message().find("no/such/folder"), std::string::npos) << nowhere.message();
    fs::remove_all(dir);
}

// Reads the version through Database and not JobStore, whose opening would itself bring the table
// up or refuse it. SQLite answers 0 where no version was ever set; -1 here means that no row came.
int64_t user_version(const std::string& path) {
    zmf::io::Result<Database> db = Database::open(path);
    EXPECT_TRUE(db.ok()) << db.message();
    Statement read = db->prepare("PRAGMA user_version");
    return read.step() ? read.integer(0) : -1;
}

// The table's version is kept in the database; one from before the versions (a jobs table
// and its rows, version 0) is brought up to this station's and keeps its jobs; one from a
// newer station is refused, named, and left as it was.
TEST(JobStore, TheTablesVersionIsKeptAndANewerOneIsRefused) {
    fs::path dir = zmf::test::scratch_dir("job_store_versions");
    std::string fresh = (dir / "fresh.db").string();
    ASSERT_TRUE(JobStore::open(fresh).ok());
    EXPECT_EQ(user_version(fresh), kJobSchemaVersion);

    std::string old = (dir / "old.db").string();
    {
        zmf::io::Result<Database> db = Database::open(old);
        ASSERT_TRUE(db.ok()) << db.message();
        // The message is compared with an empty one, so that a failure prints SQLite's own words.
        // No version is set, so the file stays at 0.
        ASSERT_EQ(db->exec("CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                           "NULL, plotter TEXT NOT NULL, kind TEXT NOT NULL, state TEXT NOT NULL, "
                           "options TEXT NOT NULL, position INTEGER NOT NULL, sent INTEGER NOT "
                           "NULL DEFAULT 0, drawn INTEGER NOT NULL DEFAULT 0, total INTEGER NOT "
                           "NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '', statistics TEXT NOT "
                           "NULL DEFAULT '');"
                           "INSERT INTO jobs (name, plotter, kind, state, options, position) "
                           "VALUES ('kept.zmf', 'desk', 'metafile', 'done', "
                           "'pens=21&fill=none', 1);")
                      .message(),
                  "");
    }
    {
        zmf::io::Result<JobStore> store = JobStore::open(old);
        ASSERT_TRUE(store.ok()) << store.message();
        EXPECT_EQ(queue_of(store.value(), "desk"), (std::vector<std::string>{"kept.zmf"}));
        // Its options, kept as "a=1&b=2" before version 2, are read as they were given.
        EXPECT_EQ(store->jobs().value().at(0).options,
                  (zmf::requests::Pairs{{"pens", "21"}, {"fill", "none"}}));
    }
    EXPECT_EQ(user_version(old), kJobSchemaVersion);
    {
        // Looks at the row itself: the options were rewritten as JSON in the table, not merely
        // translated as they were read.
        zmf::io::Result<Database> db = Database::open(old);
        ASSERT_TRUE(db.ok()) << db.message();
        Statement row = db->prepare("SELECT options FROM jobs");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.text(0), R"({"pens":"21","fill":"none"})");
    }

    // A table of version 3, whose check takes metafiles and streams alone, takes drawings
    // once brought up, with its jobs and its ids' sequence kept.
    std::string checked = (dir / "checked.db").string();
    {
        zmf::io::Result<JobStore> store = JobStore::open(checked);
        ASSERT_TRUE(store.ok()) << store.message();
    }
    {
        zmf::io::Result<Database> db = Database::open(checked);
        ASSERT_TRUE(db.ok()) << db.message();
        // Row 7 is added and deleted so that AUTOINCREMENT remembers 7 while the highest row left
        // is 3. An upgrade that copied the rows alone would give the next job 4.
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
                           "PRAGMA user_version = 3;")
                      .message(),
                  "");
    }
    {
        zmf::io::Result<JobStore> store = JobStore::open(checked);
        ASSERT_TRUE(store.ok()) << store.message();
        EXPECT_EQ(queue_of(store.value(), "desk"), (std::vector<std::string>{"kept.rd"}));
        // Its kind is one the old table's check would refuse, so adding it shows that the check
        // was replaced.
        JobRecord drawing;
        drawing.name = "drawing.svg";
        drawing.plotter = "desk";
        drawing.kind = JobKind::svg;
        int64_t id = added(store.value(), drawing);
        EXPECT_EQ(id, 8);  // after the 7 that was taken once
        EXPECT_EQ(store->job(id)->kind, JobKind::svg);
    }
    EXPECT_EQ(user_version(checked), kJobSchemaVersion);

    std::string newer = (dir / "newer.db").string();
    {
        // The store is a temporary that closes at the end of this statement, before the version is
        // raised by hand.
        ASSERT_TRUE(JobStore::open(newer).ok());
        zmf::io::Result<Database> db = Database::open(newer);
        ASSERT_TRUE(db.ok()) << db.message();
        ASSERT_EQ(
            db->exec("PRAGMA user_version = " + std::to_string(kJobSchemaVersion + 1)).message(),
            "");
    }
    zmf::io::Result<JobStore> refused = JobStore::open(newer);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find(newer), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find("newer than this station's"), std::string::npos)
        << refused.message();
    // Still one above this station's: the refusal did not write its own version over it.
    EXPECT_EQ(user_version(newer), kJobSchemaVersion + 1);
    fs::remove_all(dir);
}

// A statement prepared once is used again and again: reads between writes see every change,
// and an update of a job that is not there changes nothing and says so.
TEST(JobStore, StatementsUsedAgainSeeEveryChange) {
    fs::path dir = zmf::test::scratch_dir("job_store_reuse");
    zmf::io::Result<JobStore> store = JobStore::open((dir / "station.db").string());
    ASSERT_TRUE(store.ok()) << store.message();
    int64_t id = added(store.value(), job_for("desk", "a.zmf"));
    ASSERT_GT(id, 0);
    // Each round writes and reads through the same store. Sent is ten times drawn, so at the third
    // round 30 and 3 are expected, and a value left from the round before would show.
    for (int64_t drawn = 1; drawn <= 5; ++drawn) {
        zmf::io::Status kept = store->set_progress(id, drawn * 10, drawn);
        ASSERT_TRUE(kept.ok()) << kept.message();
        zmf::io::Result<JobRecord> job = store->job(id);
        ASSERT_TRUE(job.ok()) << job.message();
        EXPECT_EQ(job->drawn, drawn);
        EXPECT_EQ(job->sent, drawn * 10);
    }
    // The total goes from the 1000 it was added with to 77.
    ASSERT_TRUE(store->set_converted(id, 77, R"({"seconds":3})").ok());
    EXPECT_EQ(store->job(id)->state, JobState::ready);
    EXPECT_EQ(store->job(id)->total, 77);
    // Only one job was added, so the next id belongs to none.
    EXPECT_EQ(store->set_progress(id + 1, 1, 1).fault(), zmf::io::Fault::missing);
    EXPECT_EQ(store->set_converted(id + 1, 1, "").fault(), zmf::io::Fault::missing);
    EXPECT_EQ(store->job(id + 1).status().fault(), zmf::io::Fault::missing);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::station
