// Keeps a plot's journal from a thread of its own. Writing a file can wait for the disk for a
// long while when other programs write much (a large upload beside the plot); the sending
// must never wait with it, or the plotter's buffer runs dry. The sending hands over each new
// entry and goes on; the keeper writes the newest one it has, durably, so that after a power
// cut the journal is whole and no further on than the plotter had drawn.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "send/journal.hpp"

namespace zmf::send {

class JournalKeeper {
  public:
    // Keeps the journal at path; an empty path keeps none.
    explicit JournalKeeper(std::string path);
    JournalKeeper(const JournalKeeper&) = delete;
    JournalKeeper& operator=(const JournalKeeper&) = delete;
    // Writes what was handed over last, then ends.
    ~JournalKeeper();

    // Hands over an entry to be written soon; never waits for the disk.
    void keep(const JournalEntry& entry);
    // Writes the entry and waits until it is on the disk. False when it cannot be written.
    bool keep_now(const JournalEntry& entry);
    // The error number of a write that failed since the last call, if one did.
    std::optional<int> take_failure();

  private:
    void write_in_turn();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<JournalEntry> waiting_;
    bool writing_ = false;
    bool closing_ = false;
    std::optional<int> failure_;
    std::thread writer_;
};

}  // namespace zmf::send
