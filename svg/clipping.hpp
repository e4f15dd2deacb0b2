// Regions of the plane and what lies inside them, by Clipper (libpolyclipping): the inside of
// an outline by its fill rule, a clip path, the plotter's area; strokes cut where they cross
// a region's edge; and the hatching of a region.
#pragma once

#include <clipper.hpp>
#include <vector>

#include "svg/geometry.hpp"

namespace zmf::svg {

enum class FillRule { nonzero, evenodd };

// A region: polygons that do not cross, outlines and holes, whose inside is the same by
// either fill rule. Coordinates in plotter units.
class Region {
  public:
    // The whole plane (no clip).
    static Region everywhere();
    static Region rectangle(const Box& box);
    // The inside of the closed outline (each polyline closed) by the rule.
    static Region inside(const std::vector<Polyline>& outline, FillRule rule);

    Region intersected(const Region& other) const;
    Region united(const Region& other) const;
    bool is_everywhere() const { return everywhere_; }
    bool empty() const { return !everywhere_ && paths_.empty(); }
    // Whether the region is one rectangle, the box: so that what lies within it needs no
    // clipping.
    bool is_rectangle() const { return rectangle_; }
    const Box& bounds() const { return bounds_; }
    // Whether the point lies inside or on the edge.
    bool contains(Vec p) const;
    // The region's outlines, closed polylines, for tests and for drawing its edge.
    std::vector<Polyline> outlines() const;
    const ClipperLib::Paths& paths() const { return paths_; }

  private:
    void find_bounds();

    ClipperLib::Paths paths_;
    bool everywhere_ = false;
    bool rectangle_ = false;
    Box bounds_;
};

// Appends to out the parts of the lines (open polylines; a closed one is taken round to its
// start) inside the region. A line of one point is kept where the point is inside. A part's
// points may run the other way than the line's.
void clip_lines(const std::vector<Polyline>& lines, const Region& region,
                std::vector<Polyline>& out);

// The region filled with parallel strokes spacing apart at angle (radians, from the x axis),
// on lines at half a spacing and then whole spacings from the origin, in serpentine order:
// line after line, each the other way than the one before. Appends them to out; returns how
// many.
std::size_t hatch(const Region& region, double spacing, double angle, std::vector<Polyline>& out);

}  // namespace zmf::svg
