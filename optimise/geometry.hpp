// The little plane geometry the optimiser needs: distances between points and between
// strokes, in plotter units.
#pragma once

#include <algorithm>
#include <cmath>

#include "rdgl/plotter.hpp"

namespace zmf::optimise {

// (One square root: coordinates of a stream are far from where the squares would overflow;
// hypot serves those that are not.)
inline double distance(rdgl::Point a, rdgl::Point b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double squares = dx * dx + dy * dy;
    return squares < 1e300 ? std::sqrt(squares) : std::hypot(dx, dy);
}

inline bool finite(rdgl::Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

inline bool same_place(rdgl::Point a, rdgl::Point b) {
    return a.x == b.x && a.y == b.y;
}

// The distance from p to the segment from a to b.
inline double distance_to_segment(rdgl::Point p, rdgl::Point a, rdgl::Point b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

// The distance between the segments a-b and c-d: 0 where they cross.
inline double segment_distance(rdgl::Point a, rdgl::Point b, rdgl::Point c, rdgl::Point d) {
    auto side = [](rdgl::Point p, rdgl::Point q, rdgl::Point r) {
        double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return (v > 0) - (v < 0);
    };
    if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) {
        return 0;
    }
    return std::min({distance_to_segment(a, c, d), distance_to_segment(b, c, d),
                     distance_to_segment(c, a, b), distance_to_segment(d, a, b)});
}

}  // namespace zmf::optimise
