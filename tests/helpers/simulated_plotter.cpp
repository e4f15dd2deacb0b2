// A simulated pen plotter on a pseudo-terminal.
#include "tests/helpers/simulated_plotter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace zmf::test {

namespace {

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SimulatedPlotter::SimulatedPlotter(PlotterSetup setup) : setup_(setup) {
    // A threshold of 0 stands for the default: with a buffer of 1024, XOFF goes out at 512 bytes
    // and XON at 256.
    if (setup_.xoff_at == 0) {
        setup_.xoff_at = setup_.buffer / 2;
    }
    if (setup_.xon_at == 0) {
        setup_.xon_at = setup_.buffer / 4;
    }
    if (!pty_.ok()) {
        return;
    }
    master_ = pty_.plotter_side();
    // run() reads with the lock held, so a read without data has to return at once.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Started last, when setup_ and master_ have their final values. Without a pseudo-terminal no
    // thread starts, and the destructor finds nothing to join.
    thread_ = std::thread([this] { run(); });
}

SimulatedPlotter::~SimulatedPlotter() {
    // run() looks at stop_ once a round, and the join keeps the members alive until it has left.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Waits until no data byte has arrived for 0.1 seconds, for 3 seconds at most. Overflowed bytes
// count as arrivals, but queries do not, and bytes may still be waiting to be drawn afterwards.
void SimulatedPlotter::settle() const {
    double until = seconds_now() + 3;
    std::size_t seen = received().size() + overflow();
    double quiet_since = seconds_now();
    while (seconds_now() < until && seconds_now() - quiet_since < 0.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::size_t now = received().size() + overflow();
        if (now != seen) {
            seen = now;
            quiet_since = seconds_now();
        }
    }
}

std::string SimulatedPlotter::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}
std::size_t SimulatedPlotter::overflow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overflow_;
}
std::size_t SimulatedPlotter::drawn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawn_;
}
std::size_t SimulatedPlotter::buffered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}
int SimulatedPlotter::aborts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborts_;
}
int SimulatedPlotter::queries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}
double SimulatedPlotter::starved_seconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return starved_;
}
int SimulatedPlotter::free_space_queries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return free_queries_;
}

void SimulatedPlotter::answer(const std::string& text) {
    if (setup_.answers) {
        // The descriptor does not block, so a write may take only part of the text or nothing; the
        // rest is tried again.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = write(master_, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            }
        }
    }
}

// Answers to queries leave in the order they were asked, as a busy plotter's do: one sent
// late holds back those after it, and while answers are waiting each takes as long again.
void SimulatedPlotter::answer_later(const std::string& text, double delay) {
    double due = seconds_now() + delay;
    // With late_by 0.5 and an answer due at 10.5 still waiting, one asked for at 10.1 without
    // delay leaves at 11.0.
    if (!late_answers_.empty() && late_answers_.back().first + setup_.late_by > due) {
        due = late_answers_.back().first + setup_.late_by;
    }
    late_answers_.push_back({due, text});
    send_due_answers();
}

void SimulatedPlotter::send_due_answers() {
    double t = seconds_now();
    // answer_later queues the answers by rising due time, so looking at the front is enough.
    while (!late_answers_.empty() && late_answers_.front().first <= t) {
        answer(late_answers_.front().second);
        late_answers_.erase(late_answers_.begin());
    }
}

// One byte from the line, with the lock held.
void SimulatedPlotter::take(char c) {
    // escape_ is 1 after ESC and 2 after ESC and "."; as a member it carries a sequence across two
    // reads.
    if (escape_ == 1) {
        escape_ = 0;
        if (c == '.') {
            escape_ = 2;
            return;
        }
        // ESC followed by anything but "." is two data bytes, as a plotter reads them: ESC K
        // and ESC H of two-byte labels, and an ESC ESC . B that a sender split a pair with.
        store('\x1b');
        // A second ESC is stored too and opens no new sequence, so ESC ESC . B adds four data
        // bytes and no query.
        store(c);
        return;
    }
    if (escape_ == 2) {
        escape_ = 0;
        // Counted even where the plotter is set to stay silent.
        if (c == 'B' || c == 'L' || c == 'O' || c == 'E') {
            ++queries_;
        }
        switch (c) {
            case 'B': {
                ++free_queries_;
                // With 1000 of 1024 bytes held the answer is 24. free_lie is added only while the
                // buffer is empty, and free_text replaces the number altogether.
                std::string text = setup_.free_text.empty()
                                       ? std::to_string(setup_.buffer - level_ +
                                                        (level_ == 0 ? setup_.free_lie : 0))
                                       : setup_.free_text;
                // A late_every of 3 delays the third, sixth and ninth of these queries.
                bool late = setup_.late_every > 0 && free_queries_ % setup_.late_every == 0;
                answer_later(text + "\r", late ? setup_.late_by : 0);
                break;
            }
            case 'L':
                answer_later(
                    std::to_string(setup_.size_lie ? *setup_.size_lie : setup_.buffer) + "\r", 0);
                break;
            case 'O':
                answer_later(std::to_string(level_ == 0 ? 8 : 0) + "\r", 0);
                break;
            case 'E':
                answer_later(std::to_string(overflow_ > 0 ? 16 : 0) + "\r", 0);
                break;
            case 'K':
                // The dropped bytes stay in received_ but are never added to drawn_.
                ++aborts_;
                level_ = 0;
                break;
            default:
                break;
        }
        return;
    }
    if (c == '\x1b') {
        escape_ = 1;
        return;
    }
    // The reply waits until run() finds room for a block. Without enqack the byte is stored as
    // data.
    if (c == '\x05' && setup_.enqack) {
        enq_waiting_ = true;
        return;
    }
    store(c);
}

void SimulatedPlotter::store(char c) {
    // A byte that finds the buffer full is lost: it goes into neither received_ nor level_.
    if (level_ >= setup_.buffer) {
        ++overflow_;
        return;
    }
    ++level_;
    received_.push_back(c);
    // Looks at the end of everything stored, so an "OI;" split between reads is still found. The
    // reply bypasses the queue of late answers.
    if (received_.size() >= 3 && received_.compare(received_.size() - 3, 3, "OI;") == 0) {
        answer("RD-GL I simulated plotter\r");
    }
}

void SimulatedPlotter::run() {
    double last = seconds_now();
    double owed = 0;
    char data[4096];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The wait of at most 1 ms lets drawing and flow control go on without input, and it is
        // made without the lock so that the accessors can get in.
        poll(&p, 1, 1);
        std::lock_guard<std::mutex> lock(mutex_);
        ssize_t n = read(master_, data, sizeof data);
        for (ssize_t i = 0; i < n; ++i) {
            take(data[i]);
        }
        send_due_answers();
        double t = seconds_now();
        // Fractions carry over: at 300 bytes per second a 1 ms round earns 0.3 of a byte, so one
        // is drawn about every fourth round.
        owed += (t - last) * setup_.draw_rate;
        if (setup_.expect > 0) {
            // The smaller of the two marks is used, as a plot shorter than half the buffer would
            // otherwise never count as a first fill.
            filled_once_ = filled_once_ || level_ >= std::min(setup_.buffer / 2, setup_.expect);
            if (filled_once_ && level_ == 0 && received_.size() < setup_.expect) {
                starved_ += t - last;
            }
        }
        last = t;
        while (owed >= 1 && level_ > 0 && !(setup_.stops_after && drawn_ >= *setup_.stops_after)) {
            --level_;
            ++drawn_;
            owed -= 1;
        }
        // Idle time earns no credit; otherwise the next bytes to arrive would be drawn in a burst.
        if (level_ == 0 || (setup_.stops_after && drawn_ >= *setup_.stops_after)) {
            owed = 0;
        }
        if (setup_.xonxoff) {
            // xoff_sent_ makes each signal go out once per crossing, and between the two
            // thresholds nothing is sent.
            if (!xoff_sent_ && level_ >= setup_.xoff_at) {
                xoff_sent_ = true;
                answer("\x13");
            } else if (xoff_sent_ && level_ <= setup_.xon_at) {
                xoff_sent_ = false;
                answer("\x11");
            }
        }
        if (enq_waiting_ && setup_.buffer - level_ >= setup_.block) {
            enq_waiting_ = false;
            answer("\x06");
        }
    }
}

}  // namespace zmf::test
