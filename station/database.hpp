// A thin wrapper of SQLite's C API: a database, its prepared statements, and transactions
// that are rolled back unless committed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zmf::station {

// A statement, as a cursor over its rows: its first failure (in its preparation, a binding or
// a step) ends its rows and stays in status() until it is reset.
class Statement {
  public:
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters, from 1.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    // One more row: true while there is one.
    bool step();
    // Runs a statement that gives no rows: the number of rows it changed.
    zmf::io::Result<int64_t> run();
    // Ready to run again, with no parameters bound and no failure: a statement is prepared
    // once and used many times.
    void reset();
    int64_t integer(int column) const;
    std::string text(int column) const;
    // Success, or the failure met so far.
    zmf::io::Status status() const;

  private:
    friend class Database;

    sqlite3* db_;
    sqlite3_stmt* statement_;
    std::string error_;  // SQLite's message of the failure, or empty
};

class Database {
  public:
    // Opens or creates the database file. A failure when it cannot be opened or is no
    // database: the caller must never start afresh over it.
    static zmf::io::Result<Database> open(const std::string& path);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;

    // Runs statements that give no rows.
    zmf::io::Status exec(std::string_view sql);
    // A prepared statement; its status() says why when it cannot be prepared.
    Statement prepare(std::string_view sql);
    int64_t last_insert_id() const;
    // SQLite's message of the last failure.
    std::string last_error() const;

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    explicit Database(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, Closer> db_;
};

// A transaction: BEGIN IMMEDIATE at once, ROLLBACK unless commit() succeeded.
class Transaction {
  public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    // Success where it began, else why not.
    const zmf::io::Status& began() const { return began_; }
    // The changes in the database, or why not.
    zmf::io::Status commit();

  private:
    Database& db_;
    zmf::io::Status began_;
    bool done_ = false;
};

}  // namespace zmf::station
