// A simulated pen plotter on a pseudo-terminal, for the sender's tests: a buffer of a set size
// drawn at a set rate, answers to the device-control queries (ESC . B, L, O, E) and to OI;,
// ESC . K clearing the buffer, DC3 and DC1 at fill thresholds for XON/XOFF, ACK to ENQ when a
// block fits, and every byte that arrives while the buffer is full counted as overflow.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {

struct PlotterSetup {
    std::size_t buffer = 1024;
    double draw_rate = 20000;  // bytes drawn per second
    bool answers = true;       // false: a plotter that answers nothing
    bool xonxoff = false;
    std::size_t xoff_at = 0;  // DC3 once the buffer holds this many (default: half)
    std::size_t xon_at = 0;   // DC1 once it holds this few again (default: a quarter)
    bool enqack = false;
    std::size_t block = 80;                  // ACK to an ENQ once this much is free
    std::optional<std::size_t> stops_after;  // stops drawing once it has drawn this much
    // Plotters that lie or are late: ESC . B answered, while the buffer is empty, with this
    // much more than is free, or always with this text; ESC . L with this size instead of the
    // buffer's; every late_every-th ESC . B answer sent late_by seconds late, and each answer asked
    // for while one waits late_by after the one before it.
    std::size_t free_lie = 0;
    std::string free_text;
    std::optional<std::size_t> size_lie;
    int late_every = 0;
    double late_by = 0;
    // For a benchmark: the bytes of the plot to come, so that the time its buffer sits empty
    // before the plot has all come (after the first fill) can be counted as starvation.
    std::size_t expect = 0;
};

class SimulatedPlotter {
  public:
    explicit SimulatedPlotter(PlotterSetup setup);
    ~SimulatedPlotter();
    SimulatedPlotter(const SimulatedPlotter&) = delete;
    SimulatedPlotter& operator=(const SimulatedPlotter&) = delete;

    bool ok() const { return pty_.ok(); }
    // The serial port's path, for the sender.
    const std::string& port() const { return pty_.port(); }
    // The port's settings as the sender leaves them.
    termios settings() const { return pty_.settings(); }

    // Waits until the line has been quiet for a tenth of a second (at most three seconds), so
    // that what a finished sender wrote has all been read.
    void settle() const;

    // The bytes taken into the buffer, in order: neither device-control sequences nor ENQ.
    std::string received() const;
    std::size_t overflow() const;
    std::size_t drawn() const;
    std::size_t buffered() const;
    int aborts() const;
    int free_space_queries() const;
    // The device-control queries (ESC . B, L, O, E) it was asked.
    int queries() const;
    // Seconds the buffer sat empty after its first fill while less than expect had come.
    double starved_seconds() const;

  private:
    void run();
    void take(char c);
    void store(char c);
    void answer(const std::string& text);
    void answer_later(const std::string& text, double delay);
    void send_due_answers();

    PlotterSetup setup_;
    PseudoTerminal pty_{PseudoTerminal::Start::as_a_port_is_found};
    int master_ = -1;  // the plotter's side of the pseudo-terminal
    mutable std::mutex mutex_;
    std::string received_;
    std::size_t level_ = 0;
    std::size_t overflow_ = 0;
    std::size_t drawn_ = 0;
    int aborts_ = 0;
    int free_queries_ = 0;
    int queries_ = 0;
    bool filled_once_ = false;
    double starved_ = 0;
    std::vector<std::pair<double, std::string>> late_answers_;
    bool xoff_sent_ = false;
    bool enq_waiting_ = false;
    int escape_ = 0;  // 1 after ESC, 2 after ESC .
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zmf::test
