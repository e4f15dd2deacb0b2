// A plot's journal, written from a thread of its own.
#include "send/journal_keeper.hpp"

#include <cerrno>
#include <utility>

namespace zmf::send {

JournalKeeper::JournalKeeper(std::string path) : path_(std::move(path)) {
    // With an empty path no thread is started; keep, keep_now and the destructor then return at
    // once.
    if (!path_.empty()) {
        writer_ = std::thread(&JournalKeeper::write_in_turn, this);
    }
}

JournalKeeper::~JournalKeeper() {
    if (!writer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that the writer cannot test for it, miss it and then sleep
        // through the notice.
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void JournalKeeper::keep(const JournalEntry& entry) {
    if (path_.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_ = entry;  // an older entry not yet written is passed over
    }
    changed_.notify_all();
}

bool JournalKeeper::keep_now(const JournalEntry& entry) {
    if (path_.empty()) {
        return true;
    }
    std::unique_lock lock(mutex_);
    waiting_ = entry;
    // Forgets an earlier failure, which take_failure will then not report, so that it does not
    // spoil the answer of this call.
    failure_.reset();
    changed_.notify_all();
    // Both tests are needed: waiting_ is emptied before the write begins, and writing_ stays true
    // until it has ended.
    changed_.wait(lock, [this] { return !waiting_ && !writing_; });
    return !failure_;
}

std::optional<int> JournalKeeper::take_failure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

void JournalKeeper::write_in_turn() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return closing_ || waiting_; });
        // An entry is looked for before closing is obeyed, so the last one handed over is still
        // written.
        if (!waiting_) {
            return;  // closing, and everything handed over is written
        }
        JournalEntry entry = *waiting_;
        waiting_.reset();
        writing_ = true;
        // The disk is waited for without the lock, so keep can replace waiting_ meanwhile.
        lock.unlock();
        // 0 stands for success here, so a failure that left errno at 0 is given as EIO.
        int failure = write_journal(path_, entry) ? 0 : (errno != 0 ? errno : EIO);
        lock.lock();
        writing_ = false;
        if (failure != 0) {
            failure_ = failure;
        }
        changed_.notify_all();
    }
}

}  // namespace zmf::send
