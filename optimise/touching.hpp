// Which of the shapes a plot draws (strokes, and the boxes characters lie in) come near a
// shape of another pen drawn before them: for the reading, which must keep such pairs in
// order, and for the drawing check, which compares the order of such pairs.
//
// The shapes are indexed once, all together, in an R-tree packed in one go (Boost.Geometry);
// a long stroke is indexed as pieces no longer than a few times the average stroke, so that
// the boxes stay small and a query finds only what lies near. The cost is then about linear in
// the shapes, whatever their lengths.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rdgl/plotter.hpp"

namespace rdgl::optimise {

struct Shape {
    Point a;  // a stroke from a to b; for an area, its box's corners
    Point b;
    int pen = 0;
    bool area = false;
};

// For each pair of shapes of different pens whose boxes, grown by reach (at most max_reach),
// meet, where touches(earlier, later) holds: found(earlier, later), once for each pair, in the
// order of the later shape. Shapes that are not finite, and pens below those_from (a pen that
// draws nothing), take no part.
void touching_pairs(const std::vector<Shape>& shapes, double max_reach, int pens_from,
                    const std::function<bool(uint32_t, uint32_t)>& touches,
                    const std::function<void(uint32_t, uint32_t)>& found);

// How near two pens' strokes may come before they touch, in plotter units: the wider one's
// width (its half on each side, and the corner of a square end reaches √2 times as far).
double reach_of(double width_a_mm, double width_b_mm);

// The distance between a segment and a box (0 where it meets it).
double segment_box_distance(Point a, Point b, const Box& box);
// The distance between two boxes (0 where they meet).
double box_distance(const Box& a, const Box& b);

}  // namespace rdgl::optimise
