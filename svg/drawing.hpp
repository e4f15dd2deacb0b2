// What the pens draw of each shape: a stroke as its centre line, dashed as its dashes say; a
// fill as hatching inside its outline by its fill rule, and its outline once after; each cut
// at the edge of its clip paths and of the page, with the pen of its colour.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "svg/clipping.hpp"
#include "svg/pens.hpp"
#include "svg/stream_writing.hpp"
#include "svg/subset_reader.hpp"

namespace zmf::svg {

enum class FillMode { outline, hatch, both, none };

struct DrawingSettings {
    // How far a chord may stray from its curve, in plotter units.
    double tolerance = 0.5;
    FillMode fill = FillMode::both;
    // The hatching's spacing in plotter units; without it, the fill pen's width.
    std::optional<double> hatch_spacing;
    // The hatching's angle from the plotter's x axis, in radians.
    double hatch_angle = 0.7853981633974483;
    // The plotter's area, in plotter units: nothing is drawn outside it.
    Box page;
    // The most points the drawing may come to, in all: a bound on the memory it takes.
    long most_points = 40'000'000;
    // Runs work(begin, end) over [0, count) in parts, on the processor's threads where the
    // caller has them (each part on its own, any order); none: here, in one part. The shapes'
    // path data are read and their curves made into chords so, many shapes at a time.
    std::function<void(std::size_t count,
                       const std::function<void(std::size_t begin, std::size_t end)>& work)>
        run_parts;
};

// What was drawn of one colour of the drawing.
struct ColourUse {
    int pen = 0;  // 0: not drawn (the paper's colour, or set so by hand)
    double stroke_units = 0;
    double hatch_units = 0;
    double outline_units = 0;
};

class Drawing final : public ShapeSink {
  public:
    Drawing(const DrawingSettings& settings, const Pens& pens, StreamWriter& writer);

    // The shape is drawn with those before it, a few hundred at a time, or at the end; the
    // failure of one (too many points, path data that cannot be read) comes then.
    zmf::io::Status shape(const Shape& shape) override;
    zmf::io::Status end() override;

    // The colours found, by their value (0xrrggbb).
    const std::map<uint32_t, ColourUse>& colours() const { return colours_; }
    // How many shapes reached beyond the page and were cut at its edge.
    long cut_at_page() const { return cut_at_page_; }

  private:
    // A shape waiting to be drawn (within the clip region of those waiting with it): its path
    // data its own, and, once read, its polylines and the points they took, or why they could
    // not be read.
    struct Waiting {
        Shape shape;
        std::string path_data;
        std::vector<Polyline> lines;
        zmf::io::Status read;
        long points = 0;
    };
    // The waiting shapes read (on the caller's threads), then drawn in their order.
    zmf::io::Status draw_waiting();
    zmf::io::Status draw_shape(const Shape& shape, std::vector<Polyline>& lines,
                               const Region& region);
    const Region& clip_region(const Shape& shape);
    void draw(int pen, const std::vector<Polyline>& lines, const Region& region,
              double ColourUse::*tally, ColourUse& use);
    zmf::io::Status fill(const Shape& shape, const std::vector<Polyline>& outline,
                         const Region& region, ColourUse& use);
    zmf::io::Status spend(std::size_t points);

    DrawingSettings settings_;
    const Pens& pens_;
    StreamWriter& writer_;
    Region page_;
    long points_left_;
    std::map<uint32_t, ColourUse> colours_;
    long cut_at_page_ = 0;
    // The region of the clips last asked for, by their numbers.
    std::vector<long> region_serials_;
    Region region_;
    std::vector<Polyline> scratch_;
    std::vector<Waiting> waiting_;
    std::size_t waiting_bytes_ = 0;
};

}  // namespace zmf::svg
