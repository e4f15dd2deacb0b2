// The converter's failure paths through the real binary: every signal that ends a run puts
// the serial port back, and a run that fails or is killed leaves no cut plot file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/messages.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::scratch_dir;
using test::spawn_binary;
using test::write_file;

const std::string kHeader = " Zorvic ZMF file\nx\n";

std::string lines(std::string_view line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text.append(line);
    }
    return text;
}

struct Ending {
    bool signalled;
    int number;  // the signal, or the exit status
};

Ending wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? Ending{true, WTERMSIG(status)}
                               : Ending{false, WEXITSTATUS(status)};
}

// The signals users and systems send to end a run: Ctrl-C, kill, a hang-up, Ctrl-\, the
// user signals, timeout -s ALRM, ulimit -t and -f, and the profiling timers.
const int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                              SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Nobody reads the port, so the plot blocks writing once the terminal's buffer is full; the
// signal then comes while the port's output processing is off.
TEST(FailurePaths, EverySignalThatEndsAPlotRestoresTheSerialPort) {
    fs::path dir = scratch_dir("signals_port");
    write_file(dir / "in.zmf", kHeader + lines("I\n", 20000));
    for (int signal_number : kEndingSignals) {
        test::PseudoTerminal tty;
        ASSERT_TRUE(tty.ok());
        int null = open("/dev/null", O_RDONLY);
        pid_t pid = spawn_binary({(dir / "in.zmf").string(), tty.port()}, null);
        close(null);
        bool raw = false;
        for (int wait = 0; wait < 1000 && !raw; ++wait) {
            raw = !tty.output_processing();
            if (!raw) {
                usleep(10000);
            }
        }
        EXPECT_TRUE(raw) << strsignal(signal_number) << ": output processing never went off";
        usleep(100000);
        kill(pid, signal_number);
        Ending end = wait_for(pid);
        EXPECT_TRUE(end.signalled && end.number == signal_number) << strsignal(signal_number);
        EXPECT_TRUE(tty.output_processing()) << strsignal(signal_number);
    }
    fs::remove_all(dir);
}

// The metafile comes through a pipe that stays open, so the run waits for more input with
// part of the plot written; the signal must take that part away.
TEST(FailurePaths, AKilledRunRemovesItsPlotFile) {
    fs::path dir = scratch_dir("signals_file");
    fs::path output = dir / "out.rd";
    for (int signal_number : kEndingSignals) {
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        pid_t pid = spawn_binary({"-", output.string()}, feed[0]);
        close(feed[0]);
        // Lines go in until part of the plot is on disk: the output leaves in blocks.
        std::string metafile = kHeader;
        bool partial = false;
        for (int wait = 0; wait < 1000 && !partial; ++wait) {
            metafile += lines("M,2,100,200,\n", 2000);
            ASSERT_EQ(write(feed[1], metafile.data(), metafile.size()),
                      static_cast<ssize_t>(metafile.size()));
            metafile.clear();
            usleep(10000);
            std::error_code ignored;
            partial = fs::exists(output) && fs::file_size(output, ignored) > 0;
        }
        EXPECT_TRUE(partial) << strsignal(signal_number) << ": no part of the plot was written";
        kill(pid, signal_number);
        Ending end = wait_for(pid);
        close(feed[1]);
        EXPECT_TRUE(end.signalled && end.number == signal_number) << strsignal(signal_number);
        EXPECT_FALSE(fs::exists(output)) << strsignal(signal_number);
    }
    fs::remove_all(dir);
}

// A disk that fills up in the middle of the plot: the run says so, and the cut file (here one
// that held an older plot) is gone. Needs root to mount a 64 KiB tmpfs.
TEST(FailurePaths, AFullDiskLeavesNoCutPlotFile) {
    fs::path dir = scratch_dir("full_disk");
    test::SmallDisk disk(dir / "small");
    if (!disk.ok()) {
        GTEST_SKIP() << disk.why();
    }
    const fs::path& small = disk.path();
    write_file(dir / "in.zmf", kHeader + lines("M,2,100,200,\n", 100000));
    write_file(small / "out.rd", "an older plot\n");
    test::Outcome o = test::run_binary(dir, {"in.zmf", (small / "out.rd").string()}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string(driver::messages::kBanner) +
                         std::string(driver::messages::kOutputWriteError));
    EXPECT_FALSE(fs::exists(small / "out.rd"));
    disk.unmount();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
