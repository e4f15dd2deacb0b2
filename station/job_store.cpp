// The station's jobs in its database.
#include "station/job_store.hpp"

#include <array>
#include <boost/json.hpp>
#include <utility>

namespace zmf::station {

namespace {

// Keeps jobs as rows of one SQLite table and turns those rows into JobRecord values and back.
// open() settles whose database it is before the table's steps run, and prepares the statements
// after them, since these name a column an older table lacks. Reads build their records through
// record_of; changes to a single row go through changed_one, which commits and tells a missing job
// from a failed write. The prepared statements are shared between calls, so a use starts and ends
// with a reset. The SQL texts spell out some of the state names below, so a renamed state must
// change there and in stored rows too.
constexpr std::array<std::pair<JobState, std::string_view>, 10> kStateNames = {{
    {JobState::converting, "converting"},
    {JobState::ready, "ready"},
    {JobState::plotting, "plotting"},
    {JobState::pausing, "pausing"},
    {JobState::paused, "paused"},
    {JobState::pen_change, "pen-change"},
    {JobState::done, "done"},
    {JobState::stopped, "stopped"},
    {JobState::failed, "failed"},
    {JobState::interrupted, "interrupted"},
}};

// The table as version 1 made it; later columns and kinds come from the steps in kMigrations, so a
// change here would not reach a table that exists. svg_kind searches the stored text for the kind
// check exactly as spelled here. AUTOINCREMENT keeps the id of a deleted job from being given out
// again.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " plotter TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('metafile', 'stream')),"
    " state TEXT NOT NULL,"
    " options TEXT NOT NULL,"
    " position INTEGER NOT NULL,"
    " sent INTEGER NOT NULL DEFAULT 0,"
    " drawn INTEGER NOT NULL DEFAULT 0,"
    " total INTEGER NOT NULL DEFAULT 0,"
    " error TEXT NOT NULL DEFAULT '',"
    " statistics TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS jobs_queue ON jobs (plotter, position);";

// What marks a database as the station's own (PRAGMA application_id): "RDGD".
constexpr int64_t kApplicationId = 0x52444744;

// Whether the database is the station's: marked as its own, or (made before the mark) empty
// or holding the jobs table alone, with its columns; else why not. Another program's
// database is never taken over.
zmf::io::Status own_database(Database& db) {
    // SQLite reports 0 for a database nobody has marked, so 0 leads on to the look at its tables,
    // while another number that is not ours is refused at once. The -1 stands for no row read.
    Statement id = db.prepare("PRAGMA application_id");
    int64_t application = id.step() ? id.integer(0) : -1;
    if (!id.status().ok()) {
        return id.status();
    }
    if (application == kApplicationId) {
        return {};
    }
    if (application != 0) {
        return zmf::io::Status::failure("it belongs to another program (application id " +
                                        std::to_string(application) + ")");
    }
    // SQLite's own tables are left out because AUTOINCREMENT creates sqlite_sequence, which would
    // otherwise make the station's own unmarked database look foreign. An empty database yields no
    // rows and passes.
    Statement tables = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (tables.step()) {
        if (tables.text(0) != "jobs") {
            return zmf::io::Status::failure("it holds a table '" + tables.text(0) +
                                            "' that is not the station's");
        }
        // Counts how many of the twelve version 1 columns are there, so further columns do no
        // harm. as_written is not asked for, since a table from before version 3 lacks it.
        Statement columns = db.prepare(
            "SELECT COUNT(*) FROM pragma_table_info('jobs') WHERE name IN ('id', "
            "'name', 'plotter', 'kind', 'state', 'options', 'position', 'sent', "
            "'drawn', 'total', 'error', 'statistics')");
        if (!columns.step() || columns.integer(0) != 12) {
            return zmf::io::Status::failure("its table 'jobs' is not the station's");
        }
    }
    // step() returns false both at the last row and on an error; the status tells which it was.
    return tables.status();
}

// The order of these columns is what record_of reads by number, from 0 for id to 12 for
// as_written. A new column goes at the end, or the numbers there must move with it.
constexpr std::string_view kColumns =
    "SELECT id, name, plotter, kind, state, options, position, sent, drawn, total, error, "
    "statistics, as_written "
    "FROM jobs ";

// A job's options as the table keeps them: a JSON object, its names in the order given.
std::string options_json(const zmf::requests::Pairs& options) {
    boost::json::object object;
    for (const auto& [name, value] : options) {
        // A name given twice keeps its first place and its last value: pens=12 followed by pens=3
        // is stored as {"pens":"3"}.
        object[name] = value;
    }
    return boost::json::serialize(object);
}

// The options of a row; none where its text is no object of texts (a row written by hand).
zmf::requests::Pairs options_of(const std::string& text) {
    zmf::requests::Pairs options;
    boost::system::error_code ec;
    // With the error code passed in, text that does not parse gives an empty list and not an
    // exception, so one bad row cannot stop the listing of the others.
    boost::json::value value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) {
        return options;
    }
    for (const auto& [name, given] : value.as_object()) {
        // A value that is not a string is passed over and the rest are kept:
        // {"pens":"12","fill":3} gives pens alone.
        if (given.is_string()) {
            options.emplace_back(std::string(name), std::string(given.as_string()));
        }
    }
    return options;
}

// Builds a record from the current row of a kColumns select, so step() must have returned true.
// Text it does not know is not an error: an unknown kind is read as metafile and an unknown state
// as failed.
JobRecord record_of(const Statement& row) {
    JobRecord job;
    job.id = row.integer(0);
    job.name = row.text(1);
    job.plotter = row.text(2);
    job.kind = row.text(3) == "stream" ? JobKind::stream
               : row.text(3) == "svg"  ? JobKind::svg
                                       : JobKind::metafile;
    job.state = job_state_named(row.text(4)).value_or(JobState::failed);
    job.options = options_of(row.text(5));
    job.position = row.integer(6);
    job.sent = row.integer(7);
    job.drawn = row.integer(8);
    job.total = row.integer(9);
    job.error = row.text(10);
    job.statistics = row.text(11);
    job.as_written = row.integer(12) != 0;
    return job;
}

// Version 1 made the table (IF NOT EXISTS: a table from before the versions is kept as it is).
zmf::io::Status make_table(Database& db) {
    return db.exec(kSchema);
}

// Version 2 keeps a job's options as a JSON object, no longer as "a=1&b=2".
zmf::io::Status options_as_json(Database& db) {
    // The rows are collected first and the select closed with its block, so the table is not
    // rewritten while it is being read.
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        Statement select = db.prepare("SELECT id, options FROM jobs");
        while (select.step()) {
            rows.emplace_back(select.integer(0), select.text(1));
        }
        if (!select.status().ok()) {
            return select.status();
        }
    }
    Statement update = db.prepare("UPDATE jobs SET options = ?1 WHERE id = ?2");
    for (const auto& [id, text] : rows) {
        // One statement serves every row, so it is reset before new values are bound. A failed row
        // ends the step, and take_over then returns without committing.
        update.reset();
        update.bind(1, options_json(zmf::requests::pairs_of(text))).bind(2, id);
        if (zmf::io::Result<int64_t> run = update.run(); !run.ok()) {
            return run.status();
        }
    }
    return {};
}

// Version 3 keeps whether the stream as converted was asked for in the optimised one's place.
zmf::io::Status as_written_column(Database& db) {
    // SQLite adds a NOT NULL column to a table only with a default that is not null; existing rows
    // read as 0. Running this twice would fail on the duplicate column, which the version number
    // prevents.
    return db.exec("ALTER TABLE jobs ADD COLUMN as_written INTEGER NOT NULL DEFAULT 0");
}

// Version 4 takes jobs of SVG drawings (kind 'svg'): the table made again as it stands but
// with the wider check, its rows and its ids' sequence kept.
zmf::io::Status svg_kind(Database& db) {
    std::string made;
    int64_t sequence = 0;
    {
        // sqlite_master holds the CREATE text of the table as it now stands, with the column added
        // by version 3, so the copy made from it has the same columns in the same order and SELECT
        // * fits.
        Statement table = db.prepare("SELECT sql FROM sqlite_master WHERE name = 'jobs'");
        if (table.step()) {
            made = table.text(0);
        }
        // Dropping a table also drops its row in sqlite_sequence, so the highest id given so far
        // is read beforehand.
        Statement read = db.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'jobs'");
        if (read.step()) {
            sequence = read.integer(0);
        }
    }
    std::size_t name = made.find("jobs");
    std::size_t check = made.find("('metafile', 'stream')");
    if (name == std::string::npos || check == std::string::npos) {
        return {};  // a table from before the versions, without the check: it takes any kind
    }
    // The check is replaced first because it stands after the name: the longer name would shift it
    // by 8 characters and make its offset wrong. 22 is the length of the old list, brackets and
    // quotes included.
    made.replace(check, 22, "('metafile', 'stream', 'svg')");
    made.replace(name, 4, "jobs_widened");
    // The index goes with the dropped table, so it is created again after the rename.
    zmf::io::Status failure = db.exec(made +
                                      ";INSERT INTO jobs_widened SELECT * FROM jobs;"
                                      "DROP TABLE jobs;"
                                      "ALTER TABLE jobs_widened RENAME TO jobs;"
                                      "CREATE INDEX IF NOT EXISTS jobs_queue ON jobs "
                                      "(plotter, position);");
    if (!failure.ok() || sequence == 0) {
        return failure;
    }
    // The copied rows set the sequence only to the highest id still present. If job 9 was deleted
    // and job 7 is the last one left, the sequence would be 7 and the next job 8; the maximum of 7
    // and 9 makes it 10.
    return db.exec("UPDATE sqlite_sequence SET seq = MAX(seq, " + std::to_string(sequence) +
                   ") WHERE name = 'jobs'");
}

// The steps that bring the jobs table from each version to the next: step i makes version
// i + 1, inside the transaction that opens the store. A change to the table is a new step
// here and kJobSchemaVersion + 1.
using Migration = zmf::io::Status (*)(Database& db);
// The order is the version order, and a database that has passed a step does not run it again, so
// an edit to an old step reaches only databases below its version.
constexpr Migration kMigrations[] = {make_table, options_as_json, as_written_column, svg_kind};
static_assert(std::size(kMigrations) == kJobSchemaVersion);

// Brings the table up to this station's version, inside the caller's transaction.
zmf::io::Status migrate(Database& db) {
    // The reading is finished before the steps: a statement left open would keep a step
    // from dropping a table.
    int64_t version = -1;
    {
        Statement read = db.prepare("PRAGMA user_version");
        version = read.step() ? read.integer(0) : -1;
        if (!read.status().ok()) {
            return read.status();
        }
    }
    // A negative version is refused as well, as it would index before the first step.
    if (version < 0 || version > kJobSchemaVersion) {
        return zmf::io::Status::failure(
            "its jobs table is of version " + std::to_string(version) +
            ", newer than this station's " + std::to_string(kJobSchemaVersion) +
            "; start the newer station again, or name another state folder with --state");
    }
    // A table of version 2 runs kMigrations[2] and kMigrations[3]; one already at the current
    // version runs none.
    for (int64_t step = version; step < kJobSchemaVersion; ++step) {
        if (zmf::io::Status done = kMigrations[step](db); !done.ok()) {
            return done;
        }
    }
    return version == kJobSchemaVersion
               ? zmf::io::Status()
               : db.exec("PRAGMA user_version = " + std::to_string(kJobSchemaVersion));
}

// Ready for a use, and reset when the use ends: a statement left in the middle of its rows
// would hold the database's snapshot open.
class InUse {
  public:
    // The first reset clears what an earlier use left, so values can be bound; the one in the
    // destructor also covers early returns. The statement is borrowed and must outlive this
    // object.
    explicit InUse(Statement& statement) : statement_(statement) { statement_.reset(); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
    ~InUse() { statement_.reset(); }

  private:
    Statement& statement_;
};

// The fault lets a caller tell an absent job from a database error; add() depends on it.
zmf::io::Status no_job(int64_t id) {
    return zmf::io::Status::failure("no job " + std::to_string(id), zmf::io::Fault::missing);
}

// In one transaction: the table brought up to this station's version, the database marked
// as the station's, and the plots that were going on when it last stopped interrupted.
zmf::io::Status take_over(Database& db, std::vector<int64_t>* interrupted_now) {
    Transaction transaction(db);
    // Every later step runs only while failure is ok, so the first error is the one returned, and
    // the commit is not reached.
    zmf::io::Status failure = transaction.began().ok() ? migrate(db) : transaction.began();
    if (failure.ok()) {
        failure = db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    }
    // The ids are read before the update below, after which these jobs could not be told from ones
    // interrupted earlier. The list is filled before the commit, so it counts only if the whole
    // call succeeds.
    if (failure.ok() && interrupted_now != nullptr) {
        Statement plotting = db.prepare(
            "SELECT id FROM jobs WHERE state IN ('plotting', 'pausing', 'paused', 'pen-change')");
        while (plotting.step()) {
            interrupted_now->push_back(plotting.integer(0));
        }
        failure = plotting.status();
    }
    if (failure.ok()) {
        // The states must be the same as in the select above. A job in 'converting' is left as it
        // is.
        failure = db.exec(
            "UPDATE jobs SET state = 'interrupted' "
            "WHERE state IN ('plotting', 'pausing', 'paused', 'pen-change');");
    }
    return failure.ok() ? transaction.commit() : failure;
}

}  // namespace

// The names are what the kind column stores, so a new kind needs its name here, in record_of and
// in the table's check.
std::string_view name_of(JobKind kind) {
    switch (kind) {
        case JobKind::stream:
            return "stream";
        case JobKind::svg:
            return "svg";
        case JobKind::metafile:
            break;
    }
    return "metafile";
}

// A state absent from kStateNames is written as "failed", the same state record_of falls back to.
std::string_view name_of(JobState state) {
    for (const auto& [known, name] : kStateNames) {
        if (known == state) {
            return name;
        }
    }
    return "failed";
}

// The reverse of name_of, but an unknown name gives nullopt, leaving the fallback to the caller.
std::optional<JobState> job_state_named(std::string_view name) {
    for (const auto& [state, known] : kStateNames) {
        if (known == name) {
            return state;
        }
    }
    return std::nullopt;
}

// The statements of an open store, prepared once. A new job goes to the end of its plotter's
// queue: positions 1, 2 and 5 give 6, and an empty queue gives 1. set_converted stores the
// figures, makes the job ready and clears its error in one update, so no reader finds a ready job
// without its total.
struct JobStore::Statements {
    explicit Statements(Database& db)
        : insert(db.prepare(
              "INSERT INTO jobs (name, plotter, kind, state, options, position, sent, drawn, "
              "total, error) VALUES (?1, ?2, ?3, ?4, ?5, "
              "(SELECT COALESCE(MAX(position), 0) + 1 FROM jobs WHERE plotter = ?2), "
              "?6, ?7, ?8, ?9)")),
          one(db.prepare(std::string(kColumns) + "WHERE id = ?1")),
          all(db.prepare(std::string(kColumns) + "ORDER BY plotter, position, id")),
          queue(db.prepare("SELECT id FROM jobs WHERE plotter = ?1 AND id != ?2 "
                           "ORDER BY position, id")),
          set_state(db.prepare("UPDATE jobs SET state = ?1, error = ?2 WHERE id = ?3")),
          set_progress(db.prepare("UPDATE jobs SET sent = ?1, drawn = ?2 WHERE id = ?3")),
          set_converted(db.prepare("UPDATE jobs SET total = ?1, statistics = ?2, "
                                   "state = 'ready', error = '' WHERE id = ?3")),
          set_position(db.prepare("UPDATE jobs SET position = ?1 WHERE id = ?2")),
          set_as_written(db.prepare("UPDATE jobs SET as_written = 1 WHERE id = ?1")),
          erase(db.prepare("DELETE FROM jobs WHERE id = ?1")) {}

    // Success where each one is prepared, else why one is not.
    zmf::io::Status prepared() const {
        // A statement added to the struct must be added to this list too, or a failure to prepare
        // it would go unnoticed when the store opens.
        for (const Statement* s : {&insert, &one, &all, &queue, &set_state, &set_progress,
                                   &set_converted, &set_position, &set_as_written, &erase}) {
            if (!s->status().ok()) {
                return s->status();
            }
        }
        return {};
    }

    Statement insert, one, all, queue, set_state, set_progress, set_converted, set_position,
        set_as_written, erase;
};

// Leaves statements_ unset; open() fills it once the table is up to date, and the other methods
// need it.
JobStore::JobStore(Database db) : db_(std::move(db)) {}
// The move operations and the destructor are defined here, where Statements is complete, as a
// unique_ptr needs for deleting it.
JobStore::JobStore(JobStore&&) noexcept = default;
JobStore& JobStore::operator=(JobStore&&) noexcept = default;
JobStore::~JobStore() = default;

zmf::io::Result<JobStore> JobStore::open(const std::string& path,
                                         std::vector<int64_t>* interrupted_now) {
    zmf::io::Result<Database> db = Database::open(path);
    if (!db.ok()) {
        return db.status();
    }
    JobStore store(std::move(db.value()));
    if (zmf::io::Status own = own_database(store.db_); !own.ok()) {
        return zmf::io::Status::failure("the database '" + path + "' is not the station's: " +
                                        own.message() + "; name another state folder with --state");
    }
    zmf::io::Status failure = take_over(store.db_, interrupted_now);
    if (failure.ok()) {
        // Must follow take_over: kColumns and set_as_written name as_written, which exists from
        // version 3 on.
        store.statements_ = std::make_unique<Statements>(store.db_);
        failure = store.statements_->prepared();
    }
    if (!failure.ok()) {
        return zmf::io::Status::failure("the database '" + path +
                                        "' cannot be used: " + failure.message());
    }
    return store;
}

// Runs a statement the caller has already bound, in a transaction of its own, so it must not be
// called inside another. Changing no row means the job does not exist: an update for an absent job
// 42 commits nothing and returns "no job 42". Setting a value a row already has still counts as
// one row, so repeating a call succeeds.
zmf::io::Status JobStore::changed_one(Statement& statement, int64_t id) {
    Transaction transaction(db_);
    if (!transaction.began().ok()) {
        return transaction.began();
    }
    zmf::io::Result<int64_t> rows = statement.run();
    if (!rows.ok()) {
        return rows.status();
    }
    if (zmf::io::Status committed = transaction.commit(); !committed.ok()) {
        return committed;
    }
    return rows.value() == 1 ? zmf::io::Status() : no_job(id);
}

// Stores a new job and returns its id. The record's id, position, statistics and as_written are
// not used: the database gives the first two, and the others start at their defaults.
zmf::io::Result<int64_t> JobStore::add(const JobRecord& job) {
    Statement& insert = statements_->insert;
    InUse use(insert);
    insert.bind(1, job.name)
        .bind(2, job.plotter)
        .bind(3, name_of(job.kind))
        .bind(4, name_of(job.state))
        .bind(5, options_json(job.options))
        .bind(6, job.sent)
        .bind(7, job.drawn)
        .bind(8, job.total)
        .bind(9, job.error);
    // There is no id yet, so 0 is passed; the "no job 0" that an insert of no row would give is
    // replaced by the database's last error.
    if (zmf::io::Status added = changed_one(insert, 0); !added.ok()) {
        return added.fault() == zmf::io::Fault::missing ? zmf::io::Status::failure(db_.last_error())
                                                        : added;
    }
    return db_.last_insert_id();
}

zmf::io::Result<JobRecord> JobStore::job(int64_t id) {
    Statement& select = statements_->one;
    InUse use(select);
    select.bind(1, id);
    if (!select.step()) {
        // No row without an error means an absent job; otherwise the read itself failed.
        return select.status().ok() ? no_job(id) : select.status();
    }
    return record_of(select);
}

// Ordered by plotter, then by place in its queue, with the id deciding between equal places. An
// error part of the way through returns the error and not the rows read so far.
zmf::io::Result<std::vector<JobRecord>> JobStore::jobs() {
    std::vector<JobRecord> all;
    Statement& select = statements_->all;
    InUse use(select);
    while (select.step()) {
        all.push_back(record_of(select));
    }
    if (!select.status().ok()) {
        return select.status();
    }
    return all;
}

// The message replaces the stored one, so an empty one clears an old error. Whether the change of
// state makes sense is not checked here.
zmf::io::Status JobStore::set_state(int64_t id, JobState state, std::string_view error_message) {
    Statement& update = statements_->set_state;
    InUse use(update);
    update.bind(1, name_of(state)).bind(2, error_message).bind(3, id);
    return changed_one(update, id);
}

zmf::io::Status JobStore::set_progress(int64_t id, int64_t sent, int64_t drawn) {
    Statement& update = statements_->set_progress;
    InUse use(update);
    update.bind(1, sent).bind(2, drawn).bind(3, id);
    return changed_one(update, id);
}

// Makes the job ready whatever its state was, so the caller must know that its conversion has just
// ended.
zmf::io::Status JobStore::set_converted(int64_t id, int64_t total, std::string_view statistics) {
    Statement& update = statements_->set_converted;
    InUse use(update);
    update.bind(1, total).bind(2, statistics).bind(3, id);
    return changed_one(update, id);
}

zmf::io::Status JobStore::set_as_written(int64_t id) {
    Statement& update = statements_->set_as_written;
    InUse use(update);
    update.bind(1, id);
    return changed_one(update, id);
}

// Moves a job within its own plotter's queue by numbering that queue afresh, which also closes
// gaps left by removed jobs.
zmf::io::Status JobStore::move(int64_t id, int64_t position) {
    zmf::io::Result<JobRecord> moved = job(id);
    if (!moved.ok()) {
        return moved.status();
    }
    // The queue is numbered again from 1, the job at its new place.
    std::vector<int64_t> queue;
    {
        Statement& others = statements_->queue;
        InUse use(others);
        others.bind(1, moved->plotter).bind(2, id);
        while (others.step()) {
            queue.push_back(others.integer(0));
        }
        if (!others.status().ok()) {
            return others.status();
        }
    }
    // Positions count from 1 and are held to the queue's ends. With others 4, 7, 9 and position 2,
    // the job goes in at index 1, between 4 and 7; 99 puts it last and 0 or less first. Testing
    // for less than 1 first keeps a negative number from becoming a huge unsigned one.
    std::size_t at =
        position < 1 ? 0 : std::min(queue.size(), static_cast<std::size_t>(position - 1));
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), id);
    Transaction transaction(db_);
    if (!transaction.began().ok()) {
        return transaction.began();
    }
    Statement& update = statements_->set_position;
    // The updates share one transaction, so a failure cannot commit a half-numbered queue. They
    // run directly and not through changed_one, which would begin a second transaction.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        InUse use(update);
        update.bind(1, static_cast<int64_t>(i + 1)).bind(2, queue[i]);
        if (zmf::io::Result<int64_t> run = update.run(); !run.ok()) {
            return run.status();
        }
    }
    return transaction.commit();
}

// Deletes the row alone and leaves the other positions as they are; a gap does not change their
// order.
zmf::io::Status JobStore::remove(int64_t id) {
    Statement& erase = statements_->erase;
    InUse use(erase);
    erase.bind(1, id);
    return changed_one(erase, id);
}

}  // namespace zmf::station
