// The journal of a plot: which stream it is (its size and hash), the offset, at an
// instruction boundary, up to which the plotter has drawn it, and the pens whose lines were
// left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zmf::send {

struct JournalEntry {
    uint64_t stream_size = 0;
    uint64_t stream_hash = 0;
    uint64_t drawn = 0;
    // The pens whose lines were skipped, in the order they were, so that a resume leaves
    // them out too. A journal without them (an older sender's) skips none.
    std::vector<int> skipped_pens = {};
};

// Replaces the journal at path as a whole (a temporary file beside it, synced and renamed), so
// that a journal is never found half-written, even after a power cut. Returns false when it
// cannot be written.
bool write_journal(const std::string& path, const JournalEntry& entry);

// Reads a journal; nullopt when it cannot be read or is no journal.
std::optional<JournalEntry> read_journal(const std::string& path);

}  // namespace zmf::send
