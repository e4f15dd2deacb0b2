// The station's events.
#include "station/event_log.hpp"

#include <chrono>

namespace zmf::station {

// Passes events from publishing threads to waiting readers through a deque under one mutex.
// publish() numbers them from 1, drops the oldest beyond kKept and wakes the readers. after()
// copies out the newer ones, or nothing on a timeout.
void EventLog::publish(const std::string& type, const std::string& data) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({++last_, type, data});
        if (events_.size() > kKept) {
            events_.pop_front();
        }
    }
    changed_.notify_all();
}

std::vector<EventLog::Event> EventLog::after(uint64_t sequence, int timeout_ms, uint64_t& next) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return last_ > sequence; });
    std::vector<Event> found;
    for (const Event& e : events_) {
        if (e.sequence > sequence) {
            found.push_back(e);
        }
    }
    // Set on a timeout too; a sequence ahead of last_ comes back down to it.
    next = last_;
    return found;
}

uint64_t EventLog::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace zmf::station
