// A plot that was cut: a journal that says how far the plotter drew a stream before it
// stopped, found before the stream is plotted from its start again over the half-drawn sheet,
// and the question a person at a terminal is asked then.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "send/journal.hpp"
#include "send/stream.hpp"

namespace zmf::send {

struct CutPlot {
    std::string journal;  // the journal's path
    JournalEntry entry;
    bool this_stream = false;  // the journal is this stream's (else another's, by its hash)
    std::time_t when = 0;      // when the journal was last written: when the plot stopped
};

// The first of the journals that says a stream was cut: some of it drawn, not all. Among
// them, this stream's own count; another stream's only in a journal named first (one that
// the plot would write over). A journal that is missing, or no journal, says nothing.
std::optional<CutPlot> find_cut_plot(const std::vector<std::string>& journals,
                                     const StreamFile& stream, bool others_count_in_first);

// "cut at 12 % (2,451 of 20,751 bytes) on 2027-01-01 18:02", percent being the share of the
// plotting time drawn (in local time).
std::string cut_words(const CutPlot& cut, double percent);

// A number with its thousands parted by commas: "20,751".
std::string grouped(uint64_t n);

enum class CutChoice { resume, from_start, quit };

// Asks the question on the terminal fd until it is answered (resume, start again, quit, or
// their first letters); the end of the terminal's input is quit.
CutChoice ask_about_cut(int fd, const std::string& question);

}  // namespace zmf::send
