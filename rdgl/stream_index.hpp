// What a sender must know of a whole plotter stream, found in one reading of it by the parser
// and the plotter model: its size and hash, where instructions end, where pens are selected,
// where a sender's own bytes may go between the stream's, where a label is open, the first
// instruction the model cannot follow, and the plotting time along it. Built once per plot;
// the read-ahead, the resume point and its check, the journal and the progress all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rdgl/pen_table.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::rdgl {

// One bit for each place between a stream's bytes (0 to its size, both included).
class PlaceBits {
  public:
    PlaceBits() = default;
    explicit PlaceBits(uint64_t size) : words_((size >> 6) + 1, 0), size_(size) {}

    void set(uint64_t at) { words_[at >> 6] |= uint64_t{1} << (at & 63); }
    // Sets every place from begin up to (not including) end.
    void set_range(uint64_t begin, uint64_t end);
    bool test(uint64_t at) const {
        return at <= size_ && ((words_[at >> 6] >> (at & 63)) & 1) != 0;
    }
    // The last place set at or before at; 0 where none is.
    uint64_t last_at_or_before(uint64_t at) const;
    // The bytes the bits take.
    std::size_t bytes() const { return words_.size() * sizeof(uint64_t); }

  private:
    std::vector<uint64_t> words_;
    uint64_t size_ = 0;
};

// The estimated plotting time of a stream up to each of about 2000 points along it.
class TimeTable {
  public:
    struct Sample {
        uint64_t offset;
        double seconds;
    };
    TimeTable() = default;
    explicit TimeTable(std::vector<Sample> samples) : samples_(std::move(samples)) {}

    double total() const { return samples_.empty() ? 0 : samples_.back().seconds; }
    // The estimated time to plot the stream up to offset.
    double at(uint64_t offset) const;
    // The furthest offset that the plotter has surely drawn after `seconds` of plotting.
    uint64_t drawn_after(double seconds) const;
    std::size_t size() const { return samples_.size(); }

  private:
    std::vector<Sample> samples_;
};

class StreamIndex {
  public:
    struct PenSelection {
        uint64_t at;  // where the SP instruction begins
        int pen;      // the pen in hand after it, as the model takes it (0: none)
    };

    StreamIndex() = default;
    // Reads the whole stream once, timed by the pen table's speeds and pen-change time.
    static StreamIndex of(std::string_view stream, const PenTable& pens);

    uint64_t size() const { return size_; }
    // FNV-1a of every byte: with the size, what a journal checks a stream against.
    uint64_t hash() const { return hash_; }

    // Whether an instruction ends at offset, or passed-over text, with the blanks and ";"
    // after it (the stream's start and end are boundaries).
    bool boundary(uint64_t offset) const { return boundaries_.test(offset); }
    // The last boundary at or before offset.
    uint64_t boundary_at_or_before(uint64_t offset) const;
    // Whether a sender's own bytes may go at offset: not between an ESC of the stream and the
    // byte after it, nor inside one of its device-control sequences (device_control.hpp).
    bool clean(uint64_t offset) const { return offset <= size_ && !unclean_.test(offset); }
    // The first place from from up to end where an instruction has ended and no pair or
    // sequence is open: where a pause may hold the plot.
    std::optional<uint64_t> next_clean_boundary(uint64_t from, uint64_t end) const;
    // What ends the instruction in progress at offset: a label's ETX, ";" for another,
    // nothing between instructions or inside a pair or sequence of the stream.
    std::string_view terminator(uint64_t offset) const;

    // The pen selections, in order.
    const std::vector<PenSelection>& pens() const { return pens_; }
    // The first pen selection that begins at or after offset (pens().size() for none).
    std::size_t first_pen_from(uint64_t offset) const;

    // The first instruction before offset whose effect the model cannot follow (a mnemonic
    // it does not know, one in lower case, a device-control sequence of unknown effect), which
    // a resume from offset could not restore; empty for none.
    std::string unfollowed_before(uint64_t offset) const;

    const TimeTable& times() const { return times_; }

    // The memory the index takes beyond its own object.
    std::size_t bytes() const;

  private:
    friend class StreamIndexer;
    friend class IndexedSource;

    uint64_t size_ = 0;
    uint64_t hash_ = 0;
    PlaceBits boundaries_;
    PlaceBits unclean_;
    PlaceBits in_label_;
    std::vector<PenSelection> pens_;
    std::optional<uint64_t> unfollowed_at_;
    std::string unfollowed_;
    TimeTable times_;
};

// The plotter's state once it has drawn the stream up to offset, and the first instruction
// before it that the model could not follow.
struct ResumePoint {
    PlotterState state;
    std::string unfollowed;  // the mnemonic, or empty
};
ResumePoint resume_point(std::string_view stream, const StreamIndex& index, uint64_t offset);

}  // namespace zmf::rdgl
