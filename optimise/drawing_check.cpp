// What a stream draws.
#include "optimise/drawing_check.hpp"

#include <bit>
#include <cmath>
#include <optional>

#include "io/byte_source.hpp"
#include "rdgl/stroke_font.hpp"
#include "units/plotter_units.hpp"

namespace rdgl::optimise {

namespace {

// Each step can be undone in 64 bits, so two different inputs never mix to the same output.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Hash {
  public:
    // Mixing after every value makes the order count: adding x then y gives another hash than y
    // then x.
    Hash& add(uint64_t v) {
        h_ = mix(h_ ^ v);
        return *this;
    }
    // -0.0 equals 0.0 but has other bits, so either zero is hashed as 0.0; otherwise equal
    // coordinates could give different hashes.
    Hash& add(double v) { return add(std::bit_cast<uint64_t>(v == 0 ? 0.0 : v)); }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 0x243f6a8885a308d3ULL;
};

bool before(Point a, Point b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

class DrawingSinkOfHashes final : public DrawingSink {
  public:
    explicit DrawingSinkOfHashes(Drawing& drawing) : d_(drawing) {}
    void stroke(int pen, int line_type, Point from, Point to) override {
        // The ends are put in a fixed order, so a stroke from (5, 0) to (2, 0) hashes like one
        // from (2, 0) to (5, 0) and may be drawn either way round.
        if (before(to, from)) {
            std::swap(from, to);
        }
        Hash h;
        h.add(static_cast<uint64_t>(pen)).add(static_cast<uint64_t>(line_type + 16));
        h.add(from.x).add(from.y).add(to.x).add(to.y);
        // Addition, wrapping at 2^64, ignores the order of the strokes yet counts repeats: a
        // stroke drawn twice adds its hash twice, where an exclusive or would cancel it.
        d_.stroke_sum += h.value();
        d_.stroke_mix += mix(h.value() ^ 0x5851f42d4c957f2dULL);
        ++d_.strokes;
    }
    // Pen-up moves are no part of the picture; compare_drawings judges them by the statistics.
    void travel(Point, Point) override {}
    void character(int pen, Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override {
        Hash h;
        h.add(static_cast<uint64_t>(pen)).add(at.x).add(at.y).add(width).add(height);
        h.add(direction_deg).add(slant);
        for (char c : utf8) {
            // Going through unsigned char keeps bytes above 127 from being sign-extended where
            // char is signed.
            h.add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
        }
        d_.character_sum += h.value();
        d_.character_mix += mix(h.value() ^ 0x5851f42d4c957f2dULL);
        ++d_.characters;
    }

  private:
    Drawing& d_;
};

const StrokeFont* stroke_font() {
    // Loaded on the first call only; a failed load is remembered too, and gives null each time.
    static const std::optional<StrokeFont> font = StrokeFont::load(StrokeFont::kDefaultPath);
    return font ? &*font : nullptr;
}

// Lengths summed in another order may differ in their last digits: a thousandth of a
// millimetre, or a millionth of the length, is the same length.
bool same_length(double a, double b) {
    return std::fabs(a - b) <= std::fmax(0.04, 1e-9 * std::fmax(a, b));
}

}  // namespace

Drawing drawing_of(std::string_view stream) {
    Drawing drawing;
    DrawingSinkOfHashes sink(drawing);
    Plotter plotter(sink);
    plotter.use_stroke_font(stroke_font(), false);
    zmf::MemorySource source(stream);
    parse_stream(source, plotter);
    drawing.statistics = plotter.statistics();
    return drawing;
}

// The picture is compared before its cost, and the first difference found is returned.
// optimise_stream takes a plan only on an empty answer.
std::string compare_drawings(const Drawing& before, const Drawing& after) {
    if (before.strokes != after.strokes || before.stroke_sum != after.stroke_sum ||
        before.stroke_mix != after.stroke_mix) {
        return "its pen-down strokes differ from the input's";
    }
    if (before.characters != after.characters || before.character_sum != after.character_sum ||
        before.character_mix != after.character_mix) {
        return "its labels differ from the input's";
    }
    const PlotStatistics& a = before.statistics;
    const PlotStatistics& b = after.statistics;
    if (a.labels != b.labels || a.skipped != b.skipped ||
        a.incomplete_labels != b.incomplete_labels) {
        return "its labels or instructions not understood differ from the input's";
    }
    for (std::size_t pen = 0; pen < std::max(a.pen_down.size(), b.pen_down.size()); ++pen) {
        // A pen missing from the shorter list counts as length 0, so lists of different sizes can
        // still agree.
        double x = pen < a.pen_down.size() ? a.pen_down[pen] : 0;
        double y = pen < b.pen_down.size() ? b.pen_down[pen] : 0;
        if (!same_length(x, y)) {
            return "a pen's pen-down length differs from the input's";
        }
    }
    if (b.pen_changes > a.pen_changes) {
        return "it changes pens more often than the input";
    }
    if (b.pen_up > a.pen_up + 0.04) {
        return "its pen-up travel is longer than the input's";
    }
    // Only the total counts: slower drawing may be made up by quicker travel. The margin absorbs
    // rounding in the sums.
    if (b.pen_down_seconds + b.pen_up_seconds > a.pen_down_seconds + a.pen_up_seconds + 1e-6) {
        return "it takes longer than the input";
    }
    return "";
}

}  // namespace rdgl::optimise
