// What the sender's tests share.
#include "tests/helpers/sender_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {

// The size is tested only before each round, so the stream ends past it by up to one round plus
// the closing SP;. A size of 0 still gives the header and SP;.
std::string plot_stream(std::size_t size) {
    std::string s = "IN;\r\nPA;\r\nVS10;\r\nSP1;\r\n";
    for (int i = 0; s.size() < size; ++i) {
        s += "PU" + std::to_string(i % 997) + "," + std::to_string(i % 613) + ";\r\n";
        s += "PD" + std::to_string(i % 389) + ",40;\r\n";
        // The remainders fix the mix: labels come at i = 0, 25, 50, and pen changes at i = 59
        // (SP1), 119 (SP2), 179 (SP1). The same size gives the same bytes on every call.
        if (i % 25 == 0) {
            s += "SI0.166,0.245;\r\nLBA\x03";
            s += "SI0.245,0.245;\r\nLB\x1bK\x30\x21\x1bH\x03";
        }
        if (i % 60 == 59) {
            s += "SP" + std::to_string(i / 60 % 2 + 1) + ";\r\n";
        }
    }
    return s + "SP;\r\n";
}

std::string two_byte_label_stream(std::size_t size) {
    std::string s = "IN;PA;SP1;SI0.245,0.245;";
    for (int i = 0; s.size() < size; ++i) {
        s += "PU" + std::to_string(i % 500) + ",100;LB\x1bK";
        // Writes i % 3 + 1 two-byte characters: i = 17 gives three, with first byte 0x31 and
        // second bytes 0x21, 0x22 and 0x23.
        for (int k = 0; k <= i % 3; ++k) {
            s += static_cast<char>(0x30 + i % 16);
            s += static_cast<char>(0x21 + k);
        }
        s += "\x1bHA\x1bK\x30\x22\x1bH\x03";
    }
    return s + "SP;";
}

// Compares field by field, since a memcmp of the whole struct would also take in padding and
// members that do not matter here.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::size_t checked_journal_offset(const std::filesystem::path& journal, const std::string& stream,
                                   std::size_t drawn) {
    std::string text = read_file(journal);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("drawn ([0-9]+)"))) {
        ADD_FAILURE() << "no journal: " << text;
        return 0;
    }
    std::size_t offset = std::stoul(m[1]);
    // The test for 0 must come before stream[offset - 1] is read. In "IN;\r\nPA;" the offsets 3, 4
    // and 5 pass, 1 falls inside an instruction, and 8 leaves nothing to resume.
    if (offset == 0 || offset > drawn || offset >= stream.size() ||
        std::string(";\r\n\x03").find(stream[offset - 1]) == std::string::npos) {
        ADD_FAILURE() << "the journal's offset " << offset << " is not within the " << drawn
                      << " bytes drawn at an instruction boundary";
        return 0;
    }
    return offset;
}

std::optional<std::string> preamble_before_rest(const std::string& received,
                                                const std::string& stream, std::size_t offset) {
    std::string rest = stream.substr(offset);
    // The length is tested first, or the subtraction would wrap around. With the rest "SP1;", a
    // received "IN;SP1;SP1;" gives the preamble "IN;SP1;".
    if (received.size() < rest.size() ||
        received.compare(received.size() - rest.size(), rest.size(), rest) != 0) {
        ADD_FAILURE() << "the plotter did not get the rest of the stream from " << offset;
        return std::nullopt;
    }
    return received.substr(0, received.size() - rest.size());
}

namespace {

// The FNV-1a hash a journal names its stream by.
uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    // Bytes are taken as unsigned char: a negative char would be sign-extended and change the
    // upper bits of the hash.
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string journal_text(const std::string& stream, uint64_t drawn) {
    // The longest text is 108 characters, with both decimal numbers at 20 digits, so it is never
    // cut.
    char text[200];
    std::snprintf(text, sizeof text,
                  "rdglsend journal 1\nstream-size %zu\nstream-hash %016" PRIx64 "\ndrawn %" PRIu64
                  "\n",
                  stream.size(), fnv1a(stream), drawn);
    return text;
}

PromptRun answer_prompts(PseudoTerminal& user, int pid, double seconds,
                         const std::function<void()>& at_prompt) {
    PromptRun run;
    std::string pending;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Reads must not block, or a silent sender would keep the loop from noticing its end or the
    // deadline. The flag stays set on the terminal afterwards.
    fcntl(user.plotter_side(), F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char data[256];
        ssize_t n = read(user.plotter_side(), data, sizeof data);
        if (n > 0) {
            pending.append(data, static_cast<std::size_t>(n));
        }
        std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            // The terminal's ONLCR turns the sender's "\n" into "\r\n".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            pending.erase(0, end + 1);
            if (line.rfind("Put pen", 0) == 0) {
                run.prompts.push_back(line);
                if (at_prompt) {
                    at_prompt();
                }
                if (write(user.plotter_side(), "\n", 1) != 1) {
                    break;
                }
            }
            // Goes on to the next pending line before looking at the process, so that prompts
            // already read are answered and recorded even if the sender has ended.
            continue;
        }
        int status = 0;
        // This reaps the sender, so the caller must not wait for it again. After a timeout status
        // stays -1 and the process is still the caller's to end.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = status;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return run;
}

std::vector<std::filesystem::path> default_journals_of(const std::string& stream_name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::path folder =
        std::filesystem::path(state != nullptr ? state : "") / "rdglsend";
    // With ec, a folder that does not exist yet gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // The dash ends the name: "plot.rd" does not match a journal of "plot.rd2".
        if (entry.path().filename().string().rfind(stream_name + "-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

void forget_default_journals(const std::string& stream_name) {
    // The list is complete before the first removal, so no directory is changed while it is being
    // read.
    for (const std::filesystem::path& journal : default_journals_of(stream_name)) {
        std::filesystem::remove(journal);
    }
}

}  // namespace zmf::test
