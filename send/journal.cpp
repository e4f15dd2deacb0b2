// The journal of a plot.
#include "send/journal.hpp"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "io/temporary_file.hpp"

namespace zmf::send {

namespace {

// read_journal compares the whole line, so changing this text makes every journal already written
// unreadable.
constexpr const char* kFirstLine = "rdglsend journal 1";
constexpr std::size_t kMostSkippedPens = 64;

// "3,5" as the pens 3 and 5; none where it is no such list.
std::optional<std::vector<int>> pen_list(const std::string& text) {
    // Splitting an empty text gives no words at all, which would otherwise pass as a valid list of
    // no pens.
    if (text.empty()) {
        return std::nullopt;
    }
    std::vector<int> pens;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        char* end = nullptr;
        long pen = std::strtol(word.c_str(), &end, 10);
        // One bad word refuses the whole list: "3,x", "3,,5" and "0" all give none. The size is
        // tested before the pen is added, so 64 pens pass and a 65th does not.
        if (word.empty() || *end != '\0' || pen < 1 || pen > 99 ||
            pens.size() == kMostSkippedPens) {
            return std::nullopt;
        }
        pens.push_back(static_cast<int>(pen));
    }
    return pens;
}

}  // namespace

bool write_journal(const std::string& path, const JournalEntry& entry) {
    // Written beside the journal and renamed over it: a journal is always whole, the last
    // one or the new one.
    zmf::io::ReplacementFile file;
    if (file.open(path, 0600) != 0) {
        return false;
    }
    // The longest head is 108 bytes: 19 for the first line, 33 for the size with 20 digits, 29 for
    // the hash and 27 for the drawn offset.
    char head[256];
    int n = std::snprintf(head, sizeof head,
                          "%s\nstream-size %" PRIu64 "\nstream-hash %016" PRIx64 "\ndrawn %" PRIu64
                          "\n",
                          kFirstLine, entry.stream_size, entry.stream_hash, entry.drawn);
    if (n <= 0) {
        return false;
    }
    std::string text(head, static_cast<std::size_t>(n));
    // Written only where a pen was skipped: an older sender reads such a journal as before.
    for (std::size_t i = 0; i < entry.skipped_pens.size(); ++i) {
        text += (i == 0 ? "skipped-pens " : ",") + std::to_string(entry.skipped_pens[i]);
    }
    if (!entry.skipped_pens.empty()) {
        text += '\n';
    }
    // A short write counts as a failure, and the commit is then not reached, so the journal at
    // path stays as it was.
    return write(file.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
           file.commit_durably() == 0;
}

std::optional<JournalEntry> read_journal(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        return std::nullopt;
    }
    JournalEntry entry;
    int found = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        words >> key >> value;
        char* end = nullptr;
        // This line is optional, so it is not counted in found; but where it is there and cannot
        // be read, the journal is refused, since a resume would otherwise draw pens that were left
        // out.
        if (key == "skipped-pens") {
            std::optional<std::vector<int>> pens = pen_list(value);
            if (!pens) {
                return std::nullopt;
            }
            entry.skipped_pens = *pens;
            continue;
        }
        if (key == "stream-size") {
            entry.stream_size = std::strtoull(value.c_str(), &end, 10);
        } else if (key == "stream-hash") {
            entry.stream_hash = std::strtoull(value.c_str(), &end, 16);
        } else if (key == "drawn") {
            entry.drawn = std::strtoull(value.c_str(), &end, 10);
        } else {
            // An unknown key is passed over, so further lines can be added to the format without
            // shutting out this reader.
            continue;
        }
        // The first test catches a key with no value, the second a number with something after it,
        // such as "12x".
        if (end == value.c_str() || *end != '\0') {
            return std::nullopt;
        }
        ++found;
    }
    // A journal that lacks its drawn line stops at 2 and is refused. An offset equal to the size
    // is accepted: the stream was drawn to its end.
    if (found != 3 || entry.drawn > entry.stream_size) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace zmf::send
