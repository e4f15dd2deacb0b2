// What the pens draw of each shape: a stroke as its centre line, dashed as its dashes say; a
// fill as hatching inside its outline by its fill rule, and its outline once after; each cut
// at the edge of its clip paths and of the page, with the pen of its colour.
#pragma once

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

    zmf::io::Status shape(const Shape& shape) override;

    // The colours found, by their value (0xrrggbb).
    const std::map<uint32_t, ColourUse>& colours() const { return colours_; }
    // How many shapes reached beyond the page and were cut at its edge.
    long cut_at_page() const { return cut_at_page_; }

  private:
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
};

}  // namespace zmf::svg
