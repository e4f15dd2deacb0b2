// The station's events, for its event stream: each change of a job or a plotter, and the
// progress of a plot, as a JSON text with a sequence number. The last kKept are kept: a
// client that comes back with the Last-Event-ID of one of them gets what it missed; one that
// missed more goes on from now, with no word of it, and must fetch the state again (the page
// does at every connection).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zmf::station {

class EventLog {
  public:
    static constexpr std::size_t kKept = 1000;

    // Adds an event ("job", "plotter", "progress") with its data, a JSON object's text.
    void publish(const std::string& type, const std::string& data);

    struct Event {
        uint64_t sequence;
        std::string type;
        std::string data;
    };
    // The events after sequence, waiting up to timeout_ms for one; next is where to go on.
    std::vector<Event> after(uint64_t sequence, int timeout_ms, uint64_t& next);
    uint64_t last() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    uint64_t last_ = 0;
};

}  // namespace zmf::station
