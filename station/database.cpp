// SQLite through its C API.
#include "station/database.hpp"

#include <sqlite3.h>

namespace zmf::station {

// Runs SQL on one SQLite connection and turns SQLite's error codes into Status and Result values.
// Database::open() gives a connection only once the file has passed a check, and prepare() makes
// Statements on it. A Statement keeps a failure in error_, and step() then gives no rows until
// reset(), so a caller can bind, loop over the rows and ask status() once at the end. Transaction
// sends its BEGIN, COMMIT and ROLLBACK through the same connection. That connection is opened
// without SQLite's own mutex, so two threads must not use it at the same time.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_), error_(std::move(other.error_)) {
    other.statement_ = nullptr;
}

Statement::~Statement() {
    // Finalizing null does nothing, which covers a moved-from statement and one that could not be
    // prepared.
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, int64_t value) {
    if (statement_ != nullptr && sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite copy the text now, so the caller's view need not last until
    // step().
    if (statement_ != nullptr && sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                                     SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
    }
    return *this;
}

bool Statement::step() {
    // After a failed binding the statement must not run, or it would do so with a parameter
    // missing.
    if (statement_ == nullptr || !error_.empty()) {
        return false;
    }
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        error_ = sqlite3_errmsg(db_);
    }
    return false;
}

zmf::io::Result<int64_t> Statement::run() {
    if (step()) {
        error_ = "the statement gave a row";
    }
    if (!error_.empty()) {
        return zmf::io::Status::failure(error_);
    }
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so the number has a meaning
    // only after one of these.
    return static_cast<int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
    // One that could not be prepared keeps saying why.
    if (statement_ != nullptr) {
        sqlite3_reset(statement_);
        // sqlite3_reset() alone would keep the old parameters.
        sqlite3_clear_bindings(statement_);
        error_.clear();
    }
}

int64_t Statement::integer(int column) const {
    // Columns count from 0, unlike parameters, and need a row from step(). A NULL reads as 0.
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
    // The text is fetched before its size, since fetching may convert it to UTF-8 and change the
    // size. A NULL becomes an empty string.
    const unsigned char* bytes = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return bytes == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

zmf::io::Status Statement::status() const {
    return error_.empty() ? zmf::io::Status() : zmf::io::Status::failure(error_);
}

void Database::Closer::operator()(sqlite3* db) const {
    // With statements still open, SQLite puts off the real closing until the last of them is
    // finalized.
    sqlite3_close_v2(db);
}

zmf::io::Result<Database> Database::open(const std::string& path) {
    sqlite3* handle = nullptr;
    int result =
        sqlite3_open_v2(path.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the result is looked at: SQLite usually gives a handle even when opening fails,
    // and it must be closed.
    Database db(handle);
    if (result != SQLITE_OK) {
        return zmf::io::Status::failure(
            "cannot open the database '" + path +
            "': " + (handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(result)));
    }
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(handle, 5000);
    // A file that is no database, or a damaged one, is found here, before anything is
    // written to it.
    std::string verdict;
    {
        // The inner scope finalizes the check, stopped after its first row, before the journal
        // mode is changed. That row is "ok" or the first problem found.
        Statement check = db.prepare("PRAGMA quick_check");
        verdict = check.step() ? check.text(0) : check.status().message();
    }
    if (verdict != "ok") {
        return zmf::io::Status::failure("the database '" + path + "' cannot be read: " +
                                        (verdict.empty() ? db.last_error() : verdict));
    }
    // Every change reaches the disk before it counts as made.
    zmf::io::Status pragmas = db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    if (!pragmas.ok()) {
        return zmf::io::Status::failure("the database '" + path +
                                        "' cannot be set up: " + pragmas.message());
    }
    return db;
}

zmf::io::Status Database::exec(std::string_view sql) {
    char* message = nullptr;
    // sqlite3_exec() needs a terminating null, which a string_view does not promise.
    std::string text(sql);
    if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        return {};
    }
    std::string error = message != nullptr ? message : sqlite3_errmsg(db_.get());
    // The message is SQLite's allocation, so it is copied first and then freed here.
    sqlite3_free(message);
    return zmf::io::Status::failure(error);
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement,
                                    nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        // The failure travels inside a Statement without a handle: its step() gives false and its
        // status() the reason.
        Statement failed(db_.get(), nullptr);
        failed.error_ = sqlite3_errmsg(db_.get());
        return failed;
    }
    return Statement(db_.get(), statement);
}

int64_t Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(db_.get());
}

std::string Database::last_error() const {
    return sqlite3_errmsg(db_.get());
}

// IMMEDIATE takes the write lock now, so a busy database shows in began() and not halfway through
// the changes.
Transaction::Transaction(Database& db) : db_(db), began_(db_.exec("BEGIN IMMEDIATE")) {}

Transaction::~Transaction() {
    if (began_.ok() && !done_) {
        // Where even the rollback fails, SQLite rolls the transaction back as the database
        // is next opened.
        (void)db_.exec("ROLLBACK");
    }
}

zmf::io::Status Transaction::commit() {
    if (!began_.ok()) {
        return began_;
    }
    zmf::io::Status committed = db_.exec("COMMIT");
    // After a failed COMMIT done_ stays false, and the destructor rolls back.
    done_ = committed.ok();
    return committed;
}

}  // namespace zmf::station
