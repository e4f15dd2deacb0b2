// The journal of a plot.
#include "send/journal.hpp"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "io/temporary_file.hpp"

namespace rdgl::send {

namespace {

// Stores a plot's progress as four short text lines and reads them back strictly. write_journal
// commits the file only when the whole text was written, and read_journal returns an entry only
// when the first line matches and the values parse and agree. Both use this line, so changing it
// makes the journals already on disk unreadable.
constexpr const char* kFirstLine = "rdglsend journal 1";

}  // namespace

bool write_journal(const std::string& path, const JournalEntry& entry) {
    // Written beside the journal and renamed over it: a journal is always whole, the last
    // one or the new one.
    zmf::ReplacementFile file;
    if (file.open(path, 0600) != 0) {
        return false;
    }
    char text[256];
    int n = std::snprintf(text, sizeof text,
                          "%s\nstream-size %" PRIu64 "\nstream-hash %016" PRIx64 "\ndrawn %" PRIu64
                          "\n",
                          kFirstLine, entry.stream_size, entry.stream_hash, entry.drawn);
    // A short write counts as a failure, and commit_durably is then not called.
    return n > 0 && write(file.fd(), text, static_cast<std::size_t>(n)) == n &&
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
        if (key == "stream-size") {
            entry.stream_size = std::strtoull(value.c_str(), &end, 10);
        } else if (key == "stream-hash") {
            entry.stream_hash = std::strtoull(value.c_str(), &end, 16);
        } else if (key == "drawn") {
            entry.drawn = std::strtoull(value.c_str(), &end, 10);
        } else {
            // Lines with other keys are skipped and do not count towards the three values needed.
            continue;
        }
        // Refuses a missing value, where nothing was read, and trailing characters: "12x" stops at
        // the x.
        if (end == value.c_str() || *end != '\0') {
            return std::nullopt;
        }
        ++found;
    }
    // An offset beyond the stream's end cannot belong to it; one equal to the size is a finished
    // plot and is accepted.
    if (found != 3 || entry.drawn > entry.stream_size) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace rdgl::send
