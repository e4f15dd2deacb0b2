// What a stream draws.
#include "optimise/drawing_check.hpp"

#include <bit>
#include <cmath>
#include <vector>

#include "io/byte_source.hpp"
#include "optimise/geometry.hpp"
#include "optimise/plot_reading.hpp"
#include "optimise/touching.hpp"

namespace zmf::optimise {

namespace {

// Each step here can be undone (an addition, an xor with a right shift, a product with an odd
// factor), so two different inputs never give the same output.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Hash {
  public:
    // The state so far goes into each step, so the order of the values counts: a point (1, 2)
    // hashes differently from (2, 1).
    Hash& add(uint64_t v) {
        h_ = mix(h_ ^ v);
        return *this;
    }
    // -0.0 equals 0.0 but has other bits; both are added as 0.0, so that equal coordinates give
    // equal hashes.
    Hash& add(double v) { return add(std::bit_cast<uint64_t>(v == 0 ? 0.0 : v)); }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 0x243f6a8885a308d3ULL;
};

bool before(rdgl::Point a, rdgl::Point b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Addition wraps at 2^64 and gives the same sum in whatever order the hashes come, and unlike an
// xor it does not cancel a hash that occurs twice. The second sum takes each hash scrambled again,
// so that a chance match in one is unlikely to be one in the other.
void add_to(uint64_t& sum, uint64_t& mixed, long& count, uint64_t hash) {
    sum += hash;
    mixed += mix(hash ^ 0x5851f42d4c957f2dULL);
    ++count;
}

class DrawingSinkOfHashes final : public rdgl::DrawingSink {
  public:
    // Room for as many shapes as the stream can have strokes (a point is a comma), held at
    // once: a vector that grew by doubling would hold twice as many for a moment.
    DrawingSinkOfHashes(Drawing& drawing, std::string_view stream) : d_(drawing) {
        std::size_t points = 0;
        for (char c : stream) {
            points += c == ',' ? 1 : 0;
        }
        shapes_.reserve(points / 2 + 16);
        hashes_.reserve(points / 2 + 16);
    }

    void stroke(int pen, int line_type, rdgl::Point from, rdgl::Point to) override {
        // The end with the smaller x, then y, goes first: a stroke from (5, 0) to (2, 7) is hashed
        // as (2, 7) to (5, 0), the same as when drawn the other way.
        if (before(to, from)) {
            std::swap(from, to);
        }
        Hash h;
        h.add(static_cast<uint64_t>(pen + 2)).add(static_cast<uint64_t>(line_type + 16));
        h.add(from.x).add(from.y).add(to.x).add(to.y);
        add_to(d_.stroke_sum, d_.stroke_mix, d_.strokes, h.value());
        // A pen put away draws nothing, and lies under nothing.
        if (pen != 0) {
            // The group is the shape's index, taken before it is added. Its hash must go to the
            // same index of hashes_, so the two vectors grow together.
            shapes_.push_back(stroke_shape(from, to, pen, static_cast<uint32_t>(shapes_.size())));
            hashes_.push_back(h.value());
        }
    }
    void travel(rdgl::Point, rdgl::Point) override {}
    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override {
        Hash h;
        h.add(static_cast<uint64_t>(pen)).add(at.x).add(at.y).add(width).add(height);
        h.add(direction_deg).add(slant);
        for (char c : utf8) {
            // Through unsigned char a byte such as 0xC3 is added as 195, whether or not char is
            // signed.
            h.add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
        }
        add_to(d_.character_sum, d_.character_mix, d_.characters, h.value());
        shapes_.push_back(area_shape(rdgl::cell_box(at, width, height, direction_deg, slant), pen,
                                     static_cast<uint32_t>(shapes_.size())));
        hashes_.push_back(h.value());
    }
    void character_shape(int pen, const rdgl::PlacedGlyph& placed) override {
        // This narrows the shape that character() has just added from its cell to the glyph, so it
        // must follow that call. The group stays, and with it the link to the character's hash.
        shapes_.back() = area_shape(rdgl::glyph_box(placed), pen, shapes_.back().group);
    }

    // For each pair of shapes of different pens that touch, the earlier one's hash and the
    // later one's.
    void orders(const rdgl::PenTable& pens) {
        // The grid is given the largest reach of a single pen; the reach of the two pens at hand
        // is tested for each pair below.
        double max_reach = 0;
        for (int pen = 0; pen <= 8; ++pen) {
            max_reach = std::fmax(max_reach, reach_of(pens.pen(pen).width_mm, 0));
        }
        // Each pair as often as its pieces come near: alike for the input and the output.
        // Summed on each thread, then together.
        struct alignas(64) Sums {  // a cache line each: the threads share none
            uint64_t sum = 0;
            uint64_t mixed = 0;
            long count = 0;
        };
        std::vector<Sums> sums(worker_threads());
        // Called from several threads at once without a lock: it only reads the shapes' hashes and
        // the pens, and writes to its own thread's sums.
        auto found = [&](const Piece& earlier, const Piece& later, unsigned thread) {
            if (!within_reach(
                    earlier, later,
                    reach_of(pens.pen(earlier.pen).width_mm, pens.pen(later.pen).width_mm))) {
                return;
            }
            Hash h;
            // The earlier hash goes in first, so the same two shapes drawn the other way round
            // give another value, which is how a changed order shows.
            h.add(hashes_[earlier.group]).add(hashes_[later.group]);
            Sums& s = sums[thread];
            add_to(s.sum, s.mixed, s.count, h.value());
        };
        PieceGrid(shapes_, max_reach, -1).each_pair(found);
        // Wrapping sums come out the same however the pairs were shared among the threads.
        for (const Sums& s : sums) {
            d_.order_sum += s.sum;
            d_.order_mix += s.mixed;
            d_.orders += s.count;
        }
    }

  private:
    Drawing& d_;
    std::vector<Shape> shapes_;
    std::vector<uint64_t> hashes_;
};

// Lengths summed in another order may differ in their last digits: a thousandth of a
// millimetre, or a millionth of the length, is the same length.
bool same_length(double a, double b) {
    // The relative part takes over above 40,000,000 units, where 1e-9 of the length passes 0.04:
    // at 100,000,000 a difference of 0.1 is still accepted.
    return std::fabs(a - b) <= std::fmax(0.04, 1e-9 * std::fmax(a, b));
}

}  // namespace

Drawing drawing_of(std::string_view stream, const rdgl::PenTable& pens) {
    Drawing drawing;
    DrawingSinkOfHashes sink(drawing, stream);
    {
        // The plotter lives only in this block, so its statistics are taken before the block ends,
        // and it is gone when the search for touching pairs starts.
        rdgl::Plotter plotter(sink);
        plotter.use_stroke_font(measuring_font(), false);
        plotter.use_pen_table(pens);
        plotter.draw_without_pen(true);
        zmf::io::MemorySource source(stream);
        rdgl::parse_stream(source, plotter);
        drawing.statistics = plotter.statistics();
    }
    // Pairs can be looked for only now that the whole stream has been read and every shape is in
    // place.
    sink.orders(pens);
    return drawing;
}

// The first difference found decides the message. What is drawn must match both ways, but pen
// changes and time are only held to an upper limit, so the arguments cannot be swapped.
zmf::io::Status compare_drawings(const Drawing& before, const Drawing& after) {
    if (before.strokes != after.strokes || before.stroke_sum != after.stroke_sum ||
        before.stroke_mix != after.stroke_mix) {
        return zmf::io::Status::failure("its pen-down strokes differ from the input's");
    }
    if (before.characters != after.characters || before.character_sum != after.character_sum ||
        before.character_mix != after.character_mix) {
        return zmf::io::Status::failure("its labels differ from the input's");
    }
    const rdgl::PlotStatistics& a = before.statistics;
    const rdgl::PlotStatistics& b = after.statistics;
    if (a.labels != b.labels || a.skipped != b.skipped ||
        a.incomplete_labels != b.incomplete_labels) {
        return zmf::io::Status::failure(
            "its labels or instructions not understood differ from the input's");
    }
    // The lists may differ in length; a pen missing from one counts as length 0 there.
    for (std::size_t pen = 0; pen < std::max(a.pen_down.size(), b.pen_down.size()); ++pen) {
        double x = pen < a.pen_down.size() ? a.pen_down[pen] : 0;
        double y = pen < b.pen_down.size() ? b.pen_down[pen] : 0;
        if (!same_length(x, y)) {
            return zmf::io::Status::failure("a pen's pen-down length differs from the input's");
        }
    }
    if (before.orders != after.orders || before.order_sum != after.order_sum ||
        before.order_mix != after.order_mix) {
        return zmf::io::Status::failure(
            "strokes of different pens that touch are drawn in another order than the "
            "input's (another colour would be on top)");
    }
    if (b.pen_changes > a.pen_changes) {
        return zmf::io::Status::failure("it changes pens more often than the input");
    }
    // The microsecond leaves room for rounding when the same times are summed in another order.
    if (b.seconds() > a.seconds() + 1e-6) {
        return zmf::io::Status::failure("it takes longer than the input");
    }
    return {};
}

}  // namespace zmf::optimise
