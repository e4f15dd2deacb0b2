// A thin wrapper of SQLite's C API: a database, its prepared statements, and transactions
// that are rolled back unless committed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace rdgl::station {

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
    // One more row: true while there is one. A failure leaves error() set.
    bool step();
    // Runs a statement that gives no rows: the number of rows it changed, or -1 (error()
    // says why).
    [[nodiscard]] int64_t run();
    // Ready to run again, with no parameters bound and no error: a statement is prepared
    // once and used many times.
    void reset();
    int64_t integer(int column) const;
    std::string text(int column) const;
    const std::string& error() const { return error_; }

  private:
    friend class Database;

    sqlite3* db_;
    sqlite3_stmt* statement_;
    std::string error_;
};

class Database {
  public:
    // Opens or creates the database file. Nothing, with why, when it cannot be opened or is
    // no database: the caller must never start afresh over it.
    static std::optional<Database> open(const std::string& path, std::string& error);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;

    // Runs statements that give no rows; returns the error, empty when none.
    std::string exec(std::string_view sql);
    // A prepared statement; its error() says why when it cannot be prepared.
    Statement prepare(std::string_view sql);
    int64_t last_insert_id() const;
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
    bool began() const { return began_; }
    // Returns the error, empty when the changes are in the database.
    std::string commit();

  private:
    Database& db_;
    bool began_ = false;
    bool done_ = false;
};

}  // namespace rdgl::station
