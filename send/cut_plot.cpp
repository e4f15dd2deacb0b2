// A plot that was cut.
#include "send/cut_plot.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace zmf::send {

namespace {

// A line typed on the terminal, lowered and without the spaces around it; none at the end of
// its input. At most a line's worth is kept.
std::optional<std::string> read_answer(int fd) {
    std::string line;
    // One byte at a time, so that nothing typed after the line end is taken from the descriptor.
    while (true) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A non-blocking descriptor has nothing yet: poll waits without a time limit instead of
        // spinning.
        if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, -1);
            continue;
        }
        // A line cut short by the end of input or an error is dropped, not taken as an answer.
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        // Characters past the 80th are still read, or they would be taken as the answer to the
        // next question.
        if (line.size() < 80) {
            line.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    std::size_t first = line.find_first_not_of(" \t");
    std::size_t last = line.find_last_not_of(" \t");
    // A blank line gives an empty string, distinct from the nullopt of ended input, so the caller
    // asks again.
    return first == std::string::npos ? std::string() : line.substr(first, last + 1 - first);
}

}  // namespace

std::optional<CutPlot> find_cut_plot(const std::vector<std::string>& journals,
                                     const StreamFile& stream, bool others_count_in_first) {
    // The order of the journals matters, as the first that fits is returned.
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const std::string& path = journals[i];
        if (path.empty()) {
            continue;
        }
        std::optional<JournalEntry> entry = read_journal(path);
        if (!entry || entry->drawn == 0 || entry->drawn >= entry->stream_size) {
            continue;  // nothing drawn yet, or all of it: nothing to draw over
        }
        bool ours = entry->stream_size == stream.size && entry->stream_hash == stream.hash;
        // A different stream's journal counts only at index 0. An empty path there still holds
        // that place, so the exception does not pass to the second journal.
        if (!ours && !(others_count_in_first && i == 0)) {
            continue;
        }
        struct stat st {};
        // 0 stands for an unknown time, which makes cut_words leave the date out.
        std::time_t when = stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
        return CutPlot{path, *entry, ours, when};
    }
    return std::nullopt;
}

std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an inserted comma never shifts a place still to come: 1234567
    // becomes 1234,567, then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string cut_words(const CutPlot& cut, double percent) {
    // The percentage is cut down, not rounded: 99.9 is shown as 99.
    std::string words =
        "cut at " + std::to_string(static_cast<int>(std::clamp(percent, 0.0, 100.0))) + " % (" +
        grouped(cut.entry.drawn) + " of " + grouped(cut.entry.stream_size) + " bytes)";
    std::tm local{};
    char when[32];
    if (cut.when != 0 && localtime_r(&cut.when, &local) != nullptr &&
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) > 0) {
        words += " on ";
        words += when;
    }
    return words;
}

CutChoice ask_about_cut(int fd, const std::string& question) {
    while (true) {
        std::string asked = question + " [r/s/q] ";
        // If the question cannot be written nobody can answer it, so the choice is to quit rather
        // than to draw.
        if (::write(fd, asked.data(), asked.size()) < 0) {
            return CutChoice::quit;
        }
        std::optional<std::string> answer = read_answer(fd);
        if (!answer) {
            return CutChoice::quit;
        }
        // The answer arrives lowered and trimmed, so "R" or " Resume " matches too; anything
        // unknown asks again.
        if (*answer == "r" || *answer == "resume") {
            return CutChoice::resume;
        }
        if (*answer == "s" || *answer == "start again" || *answer == "start") {
            return CutChoice::from_start;
        }
        if (*answer == "q" || *answer == "quit") {
            return CutChoice::quit;
        }
    }
}

}  // namespace zmf::send
