// Curves made into chords: a cubic Bézier curve in plotter units becomes the fewest chords,
// near enough, that stay within the tolerance of it.
#pragma once

#include <vector>

#include "svg/geometry.hpp"

namespace zmf::svg {

struct Cubic {
    Vec p0, p1, p2, p3;
};

Vec point_at(const Cubic& c, double t);

// How far the curve between the parameters ta and tb strays from the chord joining its ends:
// the largest distance of the curve's points there from that chord, as the points sampled
// along it and the peak between them give it.
double chord_deviation(const Cubic& c, double ta, double tb);
// The same for the segment from a to b, which need not lie on the curve.
double piece_deviation(const Cubic& c, double ta, double tb, Vec a, Vec b);

// Appends the ends of the chords after c.p0 (which is not appended; c.p3 always is), each
// chord within tolerance of the curve, and as few as the tolerance allows, near enough: each
// chord reaches as far along the curve as it can while it stays within the tolerance (the
// farthest reach from each end gives the fewest chords). How far a chord strays is computed
// exactly, from the curve's polynomial; the first guess of each reach comes from the
// curvature (a chord of length L over a bend of curvature k strays L*L*k/8), so that a few
// steps find it. A fixed step, or halving until flat, gives up to twice as many chords.
// The points between chords are then moved off the curve, outwards, by half the chords'
// bulge, so that the polyline runs through the curve instead of inside every bend.
// A curve with a point that is not finite gives its end alone.
void flatten_cubic(const Cubic& c, double tolerance, std::vector<Vec>& out);

}  // namespace zmf::svg
