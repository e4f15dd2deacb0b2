// What a signal that ends a run undoes first, in a child process that the signal really ends:
// the cut output file is removed, an interrupt only asks to stop where a program can end its
// work cleanly, and a signal that was ignored (as under nohup) stays ignored.
#include "io/ending_signals.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace zmf::test {
namespace {

enum class Before { nothing, ignore_hangup };

struct Case {
    const char* name;
    io::Interrupts interrupts;
    Before before;
    int signal;
    bool ends_by_signal;  // else the child goes on and exits 0 after the signal
    bool file_kept;
};

class EndingSignalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(EndingSignalsTest, UndoesWhatTheRunLeavesHalfDone) {
    const Case& c = GetParam();
    std::string path = ::testing::TempDir() + "ending_signals_" + c.name + ".rd";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.before == Before::ignore_hangup) {
            signal(SIGHUP, SIG_IGN);
        }
        if (!io::watch_file_for_removal(path.c_str())) {
            _exit(3);
        }
        io::watch_ending_signals(c.interrupts);
        raise(c.signal);
        // Here only when the signal did not end the run: it asked to stop, or was ignored.
        bool asked = io::stop_signal == c.signal;
        _exit(c.interrupts == io::Interrupts::ask_to_stop && !asked ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ends_by_signal) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(std::filesystem::exists(path), c.file_kept);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalsTest,
    ::testing::Values(Case{"terminate_removes_the_cut_file", io::Interrupts::end_the_run,
                           Before::nothing, SIGTERM, true, false},
                      Case{"file_size_limit_removes_it_too", io::Interrupts::end_the_run,
                           Before::nothing, SIGXFSZ, true, false},
                      Case{"interrupt_asks_to_stop_and_keeps_it", io::Interrupts::ask_to_stop,
                           Before::nothing, SIGINT, false, true},
                      Case{"quit_still_ends_a_run_that_can_stop", io::Interrupts::ask_to_stop,
                           Before::nothing, SIGQUIT, true, false},
                      Case{"ignored_hangup_stays_ignored", io::Interrupts::end_the_run,
                           Before::ignore_hangup, SIGHUP, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zmf::test
