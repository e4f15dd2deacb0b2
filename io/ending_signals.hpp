// What a signal that ends a run must undo first, the same for every program: a terminal's
// settings are put back, and a cut output file is removed.
//
// A run can end by Ctrl-C, a hang-up, kill, timeout's SIGALRM, a CPU or file size limit.
// While something is watched, every signal whose default action ends the process (all but
// SIGKILL and SIGSTOP, which cannot be caught, the real-time signals included) first puts the
// watched terminals' settings back and removes the watched file, then ends the run as the
// signal would have. Signals that were ignored (as nohup ignores SIGHUP) stay ignored.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>

namespace zmf::io {

// What SIGINT, SIGTERM and SIGHUP do: end the run like the others, or ask it to stop, which
// a program that can end its work cleanly (a plot's last instruction) reads in stop_signal.
enum class Interrupts { end_the_run, ask_to_stop };

// The signal that asked to stop (0 while none has).
extern std::atomic<int> stop_signal;

// Installs the handlers, once; a later call with ask_to_stop turns the three into stops.
void watch_ending_signals(Interrupts interrupts);

// Puts the previous handlers back when no terminal and no file is watched any more.
void stop_watching_ending_signals();

// A terminal whose settings the handlers put back; returns a slot for unwatch_terminal, or
// -1 when every slot is taken (a handful of ports are open at once at most).
int watch_terminal(int fd, const termios& settings);
void unwatch_terminal(int slot);

// The one output file that the handlers remove; false when its name is too long to keep.
bool watch_file_for_removal(const char* path);
void unwatch_file();

}  // namespace zmf::io
