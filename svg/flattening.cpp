// The chords of a cubic curve.
#include "svg/flattening.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zmf::svg {

namespace {

// The curve's first and second derivatives at t.
Vec first_derivative(const Cubic& c, double t) {
    double u = 1 - t;
    return 3 * (u * u) * (c.p1 - c.p0) + 6 * (u * t) * (c.p2 - c.p1) + 3 * (t * t) * (c.p3 - c.p2);
}

Vec second_derivative(const Cubic& c, double t) {
    double u = 1 - t;
    return 6 * u * (c.p2 - 2 * c.p1 + c.p0) + 6 * t * (c.p3 - 2 * c.p2 + c.p1);
}

// sqrt(curvature) times speed: what the count of chords grows by along the parameter, times
// sqrt(8 tolerance).
double density(const Cubic& c, double t) {
    Vec d1 = first_derivative(c, t);
    Vec d2 = second_derivative(c, t);
    double speed = length(d1);
    if (!(speed > 0)) {
        return 0;
    }
    return std::sqrt(std::fabs(cross(d1, d2)) / speed);
}

// How far along the parameter the chord from ta may reach: the farthest tb whose chord stays
// within tolerance, found from a first guess by the rule that a chord's deviation grows as the
// square of its length, kept between a chord known to be within and one known not to be.
double farthest_reach(const Cubic& c, double ta, double tolerance) {
    // Aim a little below the tolerance, so that few steps find a chord within it.
    const double aim = 0.99 * tolerance;
    double within = ta;
    double beyond = 1;
    double rate = density(c, ta) / std::sqrt(8 * tolerance);
    double tb = rate > 0 ? ta + 1 / rate : (ta + 1) / 2;
    for (int step = 0; step < 20; ++step) {
        if (!(tb > within && tb < beyond)) {
            tb = (within + beyond) / 2;
        }
        double deviation = chord_deviation(c, ta, tb);
        if (deviation <= tolerance) {
            within = tb;
            if (deviation >= 0.95 * tolerance) {
                break;
            }
        } else {
            beyond = tb;
        }
        tb = deviation > 0 ? ta + (tb - ta) * std::sqrt(aim / deviation) : (tb + beyond) / 2;
    }
    // Some way forward, however small, where nothing within was found (a curve that stays
    // within only at a scale below the steps).
    return within > ta ? within : ta + (beyond - ta) / 16;
}

}  // namespace

Vec point_at(const Cubic& c, double t) {
    double u = 1 - t;
    return (u * u * u) * c.p0 + (3 * u * u * t) * c.p1 + (3 * u * t * t) * c.p2 +
           (t * t * t) * c.p3;
}

double chord_deviation(const Cubic& c, double ta, double tb) {
    return piece_deviation(c, ta, tb, point_at(c, ta), point_at(c, tb));
}

double piece_deviation(const Cubic& c, double ta, double tb, Vec a, Vec b) {
    Vec along = b - a;
    double chord = length(along);
    if (!(chord > 0)) {
        // A closed piece: how far it reaches from its end.
        double far = 0;
        for (int j = 0; j <= 16; ++j) {
            far = std::fmax(far, length(point_at(c, ta + (tb - ta) * j / 16) - a));
        }
        return far;
    }
    Vec u = (1 / chord) * along;
    // The curve as a polynomial, k3 t^3 + k2 t^2 + k1 t + k0; its distance from the chord's
    // line and its place along the chord are cubics in t, whose extremes are where their
    // derivatives (quadratics) vanish.
    Vec k3 = (c.p3 - c.p0) + 3 * (c.p1 - c.p2);
    Vec k2 = 3 * (c.p0 - 2 * c.p1 + c.p2);
    Vec k1 = 3 * (c.p1 - c.p0);
    Vec normal{-u.y, u.x};
    // The piece's ends are extremes too, where the segment's ends are not on the curve.
    std::array<double, 8> extremes{ta, tb};
    std::size_t count = 2;
    auto add_roots = [&](Vec direction) {
        double qa = 3 * dot(k3, direction);
        double qb = 2 * dot(k2, direction);
        double qc = dot(k1, direction);
        auto keep = [&](double t) {
            if (t > ta && t < tb) {
                extremes[count++] = t;
            }
        };
        if (std::fabs(qa) < 1e-12 * (std::fabs(qb) + std::fabs(qc))) {
            if (qb != 0) {
                keep(-qc / qb);
            }
            return;
        }
        double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) {
            return;
        }
        double root = std::sqrt(disc);
        // The root of the larger magnitude first, the other from the product of both.
        double q = -0.5 * (qb + std::copysign(root, qb));
        keep(q / qa);
        if (q != 0) {
            keep(qc / q);
        }
    };
    add_roots(normal);
    std::size_t across = count;
    // The ends again, for their places along the chord: the piece's may lie beyond the
    // segment's.
    extremes[count++] = ta;
    extremes[count++] = tb;
    add_roots(u);
    // Where the piece turns back beyond an end of its chord, its distance there is to that
    // end: no more than the overshoot and the farthest distance from the line together.
    double far = 0;
    double overshoot = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Vec p = point_at(c, extremes[i]);
        if (i < across) {
            far = std::fmax(far, std::fabs(dot(p - a, normal)));
        } else {
            double along_chord = dot(p - a, u);
            overshoot = std::fmax(overshoot, std::fmax(-along_chord, along_chord - chord));
        }
    }
    if (overshoot > 0) {
        far = std::hypot(far, overshoot);
    }
    return far;
}

void flatten_cubic(const Cubic& c, double tolerance, std::vector<Vec>& out) {
    if (!(std::isfinite(c.p0.x + c.p0.y + c.p1.x + c.p1.y + c.p2.x + c.p2.y + c.p3.x + c.p3.y) &&
          tolerance > 0)) {
        out.push_back(c.p3);
        return;
    }
    // Within the hull of its control points, a curve strays from its chord no farther than
    // they do: one chord where they are near enough.
    if (std::fmax(distance_to_segment(c.p1, c.p0, c.p3), distance_to_segment(c.p2, c.p0, c.p3)) <=
        tolerance) {
        out.push_back(c.p3);
        return;
    }
    // Each chord as long as the tolerance lets it be, from the start: the fewest chords.
    constexpr int kMostChords = 1 << 20;
    std::vector<double> ts{0};
    for (int chords = 0; chords < kMostChords; ++chords) {
        if (chord_deviation(c, ts.back(), 1) <= tolerance) {
            break;
        }
        ts.push_back(farthest_reach(c, ts.back(), tolerance));
    }
    ts.push_back(1);
    // Chords between points of the curve lie on the inner side of each bend, a little more
    // than half the tolerance on average: a curve drawn so would be drawn smaller than it is.
    // Each point between two chords moves towards the bends' outer side by half the chords'
    // bulge there, so that the chords run through the curve rather than inside it: the
    // distance from the curve stays within the tolerance (the two end points stay where they
    // are), and lies on both sides of it.
    std::vector<Vec> points(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
        points[i] = point_at(c, ts[i]);
    }
    points.front() = c.p0;
    points.back() = c.p3;
    // The bulge of each chord: how far the curve at its middle lies to its left, times its
    // left normal.
    std::vector<Vec> bulges(ts.size() - 1);
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
        Vec along = points[i + 1] - points[i];
        double chord = length(along);
        if (chord > 0) {
            Vec left{-along.y / chord, along.x / chord};
            double bulge = dot(point_at(c, (ts[i] + ts[i + 1]) / 2) - points[i], left);
            bulges[i] = bulge * left;
        }
    }
    // A point stays on the curve where moving it would take a chord beside it too far (near
    // a cusp, where the bulges say little of the curve between).
    std::vector<Vec> moved = points;
    auto gentle = [&](std::size_t i) {
        // The piece from ts[i] to ts[i + 1] turns by less than a right angle.
        return dot(first_derivative(c, ts[i]), first_derivative(c, ts[i + 1])) > 0;
    };
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        if (!gentle(i - 1) || !gentle(i)) {
            continue;
        }
        moved[i] = points[i] + 0.25 * (bulges[i - 1] + bulges[i]);
        if (piece_deviation(c, ts[i - 1], ts[i], moved[i - 1], moved[i]) > tolerance ||
            piece_deviation(c, ts[i], ts[i + 1], moved[i], points[i + 1]) > tolerance) {
            moved[i] = points[i];
        }
    }
    out.insert(out.end(), moved.begin() + 1, moved.end() - 1);
    out.push_back(c.p3);
}

}  // namespace zmf::svg
