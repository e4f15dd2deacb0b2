// What a signal that ends a run must undo first.
#include "io/ending_signals.hpp"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "io/terminal.hpp"

namespace zmf::io {

// Keeps a small table of terminals and one file name that a signal handler can read at any moment,
// and installs that handler for the signals that would end the process. Callers register what must
// be undone and unregister it afterwards; the previous handlers return only once nothing is
// registered. Interrupts can instead just record their number in stop_signal, for the program to
// poll.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

namespace {

constexpr int kTerminalSlots = 8;

struct WatchedTerminal {
    // -1 marks a free slot; the handler looks at settings only where this is 0 or more.
    volatile sig_atomic_t fd = -1;
    termios settings{};
};
WatchedTerminal watched_terminals[kTerminalSlots];
volatile sig_atomic_t watched_file_set = 0;
char watched_file[PATH_MAX + 1] = {};

struct SignalList {
    std::array<int, 96> numbers{};
    std::size_t count = 0;
};

SignalList ending_signals() {
    SignalList list;
    for (int s : {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
        list.numbers[list.count++] = s;
    }
    // SIGRTMIN is known only at run time, hence the loop. With glibc's usual range of 34 to 64,
    // this adds 31 to the 22 above, well within the 96 places.
    for (int s = SIGRTMIN; s <= SIGRTMAX && list.count < list.numbers.size(); ++s) {
        list.numbers[list.count++] = s;
    }
    return list;
}

SignalList watched_signals;
struct sigaction previous_actions[96];
bool watching = false;

bool is_interrupt(int s) {
    return s == SIGINT || s == SIGTERM || s == SIGHUP;
}

// Putting terminal settings back and unlink are async-signal-safe. The default action then ends the
// run.
extern "C" void undo_and_end(int signal_number) {
    for (auto& terminal : watched_terminals) {
        if (terminal.fd >= 0) {
            put_back_terminal_settings(terminal.fd, terminal.settings);
        }
    }
    if (watched_file_set != 0) {
        unlink(watched_file);
    }
    // The signal is blocked while its own handler runs, so the raised one stays pending until this
    // returns, and then ends the process by the default action. The parent thus sees a death by
    // that signal.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

extern "C" void ask_to_stop(int signal_number) {
    stop_signal = signal_number;
}

void install(std::size_t i, void (*handler)(int)) {
    // Checked against the action found before the first install, so an ignored signal stays
    // ignored under either handler.
    if (previous_actions[i].sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    // No SA_RESTART is set, so a sleep or a blocking call is cut short and its caller can look at
    // stop_signal.
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(watched_signals.numbers[i], &action, nullptr);
}

bool anything_watched() {
    for (const auto& terminal : watched_terminals) {
        if (terminal.fd >= 0) {
            return true;
        }
    }
    return watched_file_set != 0;
}

}  // namespace

void watch_ending_signals(Interrupts interrupts) {
    if (!watching) {
        watching = true;
        watched_signals = ending_signals();
        for (std::size_t i = 0; i < watched_signals.count; ++i) {
            // The old action is saved before install, which reads it.
            sigaction(watched_signals.numbers[i], nullptr, &previous_actions[i]);
            install(i, undo_and_end);
        }
    }
    // Also reached when the handlers are already in place. A later call with end_the_run does not
    // turn the stops back.
    if (interrupts == Interrupts::ask_to_stop) {
        for (std::size_t i = 0; i < watched_signals.count; ++i) {
            if (is_interrupt(watched_signals.numbers[i])) {
                install(i, ask_to_stop);
            }
        }
    }
}

void stop_watching_ending_signals() {
    if (!watching || anything_watched()) {
        return;
    }
    for (std::size_t i = 0; i < watched_signals.count; ++i) {
        sigaction(watched_signals.numbers[i], &previous_actions[i], nullptr);
    }
    watching = false;
}

int watch_terminal(int fd, const termios& settings) {
    for (int slot = 0; slot < kTerminalSlots; ++slot) {
        if (watched_terminals[slot].fd < 0) {
            // Settings go in before fd, because a signal may land between the two lines and fd is
            // what makes the slot count.
            watched_terminals[slot].settings = settings;
            watched_terminals[slot].fd = fd;
            return slot;
        }
    }
    return -1;
}

void unwatch_terminal(int slot) {
    if (slot >= 0 && slot < kTerminalSlots) {
        watched_terminals[slot].fd = -1;
    }
}

bool watch_file_for_removal(const char* path) {
    std::size_t size = std::strlen(path);
    // The terminating zero needs a place too, so a name of PATH_MAX characters just fits.
    if (size >= sizeof watched_file) {
        return false;
    }
    // The flag is down during the copy, since the handler unlinks whatever name stands there while
    // it is set.
    watched_file_set = 0;
    std::memcpy(watched_file, path, size + 1);
    watched_file_set = 1;
    return true;
}

void unwatch_file() {
    watched_file_set = 0;
}

}  // namespace zmf::io
