// What a sender must know of a whole plotter stream, found in one reading of it.
//
// The parser reads the stream once, through a source that hashes each byte, marks where a
// pair or device-control sequence is open (device_control.hpp, as the parser reads them), and
// takes the model's time every so often; the plotter model follows each instruction, and the
// indexer beside it notes where instructions end, where pens are selected, where labels are
// open and the first instruction the model cannot follow. Places are kept as bits, three for
// each byte of the stream, and the pen selections and time samples as lists.
#include "rdgl/stream_index.hpp"

#include <algorithm>
#include <bit>

#include "io/byte_source.hpp"
#include "rdgl/device_control.hpp"
#include "rdgl/stream_parser.hpp"
#include "rdgl/words.hpp"

namespace zmf::rdgl {

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
// The parser is handed the stream in pieces of this size, after each of which it has taken
// every byte before it: the model's time then belongs to that offset.
constexpr std::size_t kPiece = 4096;
// About this many time samples along a stream.
constexpr uint64_t kSamples = 2000;

class NoPicture : public DrawingSink {
  public:
    void stroke(int, int, Point, Point) override {}
    void travel(Point, Point) override {}
    void character(int, Point, const std::string&, double, double, double, double) override {}
};

}  // namespace

// The stream handed to the parser, hashed, its open pairs and sequences marked, and the
// model's time sampled on the way.
class IndexedSource : public zmf::io::ByteSource {
  public:
    IndexedSource(std::string_view stream, const Plotter& plotter, StreamIndex& index,
                  std::vector<TimeTable::Sample>& samples)
        : stream_(stream), plotter_(plotter), index_(index), samples_(samples) {
        step_ = std::max<uint64_t>(kPiece, stream.size() / kSamples);
    }

    ssize_t read(char* data, std::size_t size) override {
        if (offset_ >= next_sample_) {
            samples_.push_back({offset_, plotter_.seconds()});
            next_sample_ = offset_ + step_;
        }
        std::size_t n = std::min({size, stream_.size() - offset_, kPiece});
        for (std::size_t i = 0; i < n; ++i) {
            char c = stream_[offset_ + i];
            data[i] = c;
            index_.hash_ = (index_.hash_ ^ static_cast<unsigned char>(c)) * kFnvPrime;
            scan_ = device_control::step(scan_, c);
            if (!scan_.clean()) {
                index_.unclean_.set(offset_ + i + 1);
            }
        }
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

  private:
    std::string_view stream_;
    const Plotter& plotter_;
    StreamIndex& index_;
    std::vector<TimeTable::Sample>& samples_;
    device_control::Scan scan_;
    std::size_t offset_ = 0;
    uint64_t step_ = kPiece;
    uint64_t next_sample_ = 0;
};

// The plotter model, with what the index keeps of each instruction noted beside it.
class StreamIndexer : public Plotter {
  public:
    StreamIndexer(DrawingSink& sink, StreamIndex& index) : Plotter(sink), index_(index) {}

    void instruction_starts(uint64_t offset) override { start_ = offset; }
    void boundary(uint64_t offset) override {
        index_.boundaries_.set(offset);
        if (label_open_) {
            // After its mnemonic, up to its end, a label is open: an ETX ends it. One that the
            // end of the stream cuts is open there too.
            index_.in_label_.set_range(start_ + 2, label_cut_ ? offset + 1 : offset);
            label_open_ = false;
        }
    }
    void select_pen(std::optional<int> pen) override {
        Plotter::select_pen(pen);
        index_.pens_.push_back({start_, state().pen});
    }
    void label_char(LabelChar c) override {
        Plotter::label_char(c);
        label_open_ = true;
    }
    void label_end(bool complete) override {
        Plotter::label_end(complete);
        label_open_ = true;
        label_cut_ = !complete;
    }
    void unknown(std::string_view mnemonic) override {
        Plotter::unknown(mnemonic);
        note_unfollowed();
    }
    void device_control(char letter, bool known) override {
        Plotter::device_control(letter, known);
        note_unfollowed();
    }

  private:
    void note_unfollowed() {
        if (!index_.unfollowed_at_ && !unfollowed().empty()) {
            index_.unfollowed_at_ = start_;
            index_.unfollowed_ = unfollowed();
        }
    }

    StreamIndex& index_;
    uint64_t start_ = 0;
    bool label_open_ = false;
    bool label_cut_ = false;
};

void PlaceBits::set_range(uint64_t begin, uint64_t end) {
    for (uint64_t at = begin; at < end; ++at) {
        set(at);
    }
}

uint64_t PlaceBits::last_at_or_before(uint64_t at) const {
    at = std::min(at, size_);
    std::size_t word = static_cast<std::size_t>(at >> 6);
    unsigned shift = 63 - static_cast<unsigned>(at & 63);
    uint64_t bits = (words_[word] << shift) >> shift;
    while (bits == 0) {
        if (word == 0) {
            return 0;
        }
        bits = words_[--word];
    }
    return (static_cast<uint64_t>(word) << 6) + 63 - static_cast<uint64_t>(std::countl_zero(bits));
}

double TimeTable::at(uint64_t offset) const {
    auto after = std::upper_bound(samples_.begin(), samples_.end(), offset,
                                  [](uint64_t o, const Sample& s) { return o < s.offset; });
    if (after == samples_.begin()) {
        return 0;
    }
    auto before = after - 1;
    if (after == samples_.end() || after->offset == before->offset) {
        return before->seconds;
    }
    double share = static_cast<double>(offset - before->offset) /
                   static_cast<double>(after->offset - before->offset);
    return before->seconds + share * (after->seconds - before->seconds);
}

uint64_t TimeTable::drawn_after(double seconds) const {
    uint64_t drawn = 0;
    for (const Sample& s : samples_) {
        if (s.seconds > seconds) {
            break;
        }
        drawn = s.offset;
    }
    return drawn;
}

StreamIndex StreamIndex::of(std::string_view stream, const PenTable& pens) {
    StreamIndex index;
    index.size_ = stream.size();
    index.hash_ = kFnvOffset;
    index.boundaries_ = PlaceBits(index.size_);
    index.unclean_ = PlaceBits(index.size_);
    index.in_label_ = PlaceBits(index.size_);
    index.boundaries_.set(0);
    index.boundaries_.set(index.size_);
    NoPicture sink;
    StreamIndexer indexer(sink, index);
    indexer.use_pen_table(pens);
    std::vector<TimeTable::Sample> samples;
    IndexedSource source(stream, indexer, index, samples);
    parse_stream(source, indexer);
    samples.push_back({index.size_, indexer.seconds()});
    index.times_ = TimeTable(std::move(samples));
    return index;
}

uint64_t StreamIndex::boundary_at_or_before(uint64_t offset) const {
    return boundaries_.last_at_or_before(offset);
}

std::optional<uint64_t> StreamIndex::next_clean_boundary(uint64_t from, uint64_t end) const {
    for (uint64_t at = from; at <= std::min(end, size_); ++at) {
        if (boundary(at) && clean(at)) {
            return at;
        }
    }
    return std::nullopt;
}

std::string_view StreamIndex::terminator(uint64_t offset) const {
    if (in_label_.test(offset)) {
        return words::kEtxText;
    }
    return boundary(offset) || !clean(offset) ? std::string_view() : words::kEnd;
}

std::size_t StreamIndex::first_pen_from(uint64_t offset) const {
    auto found = std::lower_bound(pens_.begin(), pens_.end(), offset,
                                  [](const PenSelection& p, uint64_t o) { return p.at < o; });
    return static_cast<std::size_t>(found - pens_.begin());
}

std::string StreamIndex::unfollowed_before(uint64_t offset) const {
    return unfollowed_at_ && *unfollowed_at_ < offset ? unfollowed_ : std::string();
}

std::size_t StreamIndex::bytes() const {
    return boundaries_.bytes() + unclean_.bytes() + in_label_.bytes() +
           pens_.capacity() * sizeof(PenSelection) + times_.size() * sizeof(TimeTable::Sample) +
           unfollowed_.capacity();
}

ResumePoint resume_point(std::string_view stream, const StreamIndex& index, uint64_t offset) {
    NoPicture sink;
    Plotter plotter(sink);
    zmf::io::MemorySource source(stream.substr(0, std::min<uint64_t>(offset, stream.size())));
    parse_stream(source, plotter);
    return {plotter.state(), index.unfollowed_before(offset)};
}

}  // namespace zmf::rdgl
