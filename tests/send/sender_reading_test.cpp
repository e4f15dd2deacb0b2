// How often a plot reads its stream: once, counted by the kernel for the rdglsend process
// (the bytes its read calls returned, /proc/PID/io's rchar), whatever the stream holds: pen
// selections, labels, device-control sequences, and from the standard input too. A stream
// file is mapped, its pages read by the kernel as they are first touched, so that no read
// call takes its bytes a second time; the standard input is read once, into the file it is
// kept in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

// A stream of about two megabytes, with every kind of unit the sender looks at.
std::string mixed_stream() {
    std::string s = "IN;PA;";
    for (int i = 0; s.size() < (2u << 20); ++i) {
        s += "SP" + std::to_string(i % 8 + 1) + ";PU" + std::to_string(i % 4000) + ",0;";
        for (int k = 0; k < 40; ++k) {
            s += "PD" + std::to_string(k * 10) + "," + std::to_string(i % 7000) + ";";
        }
        s += "LBlabel " + std::to_string(i) + "\x03\x1b.B\x1b.I81;;17:";
    }
    return s + "PU;SP;";
}

// Runs rdglsend with args and the standard input from stdin_path (empty: none), and returns
// the bytes its read calls returned, read from /proc before the process is reaped; none where
// the kernel does not tell.
std::optional<uint64_t> bytes_read_by_sender(const std::vector<std::string>& args,
                                             const fs::path& stdin_path, int& status) {
    int in = stdin_path.empty() ? -1 : open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    int pid = test::spawn_program(kSender, args, in);
    if (in >= 0) {
        close(in);
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        return std::nullopt;
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::optional<uint64_t> rchar;
    std::string line;
    while (std::getline(io, line)) {
        if (line.rfind("rchar: ", 0) == 0) {
            rchar = std::stoull(line.substr(7));
        }
    }
    waitpid(pid, &status, 0);
    return rchar;
}

TEST(SenderReading, APlotToAFileReadsItsStreamOnce) {
    fs::path dir = test::scratch_dir("sender_reading");
    std::string stream = mixed_stream();
    test::write_file(dir / "plot.rd", stream);
    const struct {
        const char* name;
        std::vector<std::string> args;
        fs::path stdin_path;
    } cases[] = {
        {"named", {(dir / "plot.rd").string(), (dir / "copy-1.rd").string(), "--quiet"}, {}},
        {"standard input", {"-", (dir / "copy-2.rd").string(), "--quiet"}, dir / "plot.rd"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        int status = -1;
        std::optional<uint64_t> read = bytes_read_by_sender(c.args, c.stdin_path, status);
        if (!read) {
            GTEST_SKIP() << "the kernel does not tell what a process read (/proc/PID/io)";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        EXPECT_EQ(test::read_file(dir / ("copy-" + std::to_string(n) + ".rd")), stream) << c.name;
        EXPECT_LE(static_cast<double>(*read), 1.1 * static_cast<double>(stream.size()))
            << c.name << ": " << *read << " bytes read for a stream of " << stream.size();
    }
}

}  // namespace
}  // namespace zmf::test
