// The plane of a drawing: points, affine transforms, and the polylines that curves become,
// in double precision. Plotter units (0.025 mm) with the y axis up once a drawing is placed.
#pragma once

#include <cmath>
#include <vector>

namespace zmf::svg {

struct Vec {
    double x = 0;
    double y = 0;
};

constexpr Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y};
}
constexpr double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
constexpr double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
// Plain sqrt, not hypot: the plane's numbers are far from where squaring them overflows, and
// hypot's care costs a tenth of a drawing's time.
inline double length(Vec a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
constexpr bool operator==(Vec a, Vec b) {
    return a.x == b.x && a.y == b.y;
}

// The distance from p to the segment from a to b.
double distance_to_segment(Vec p, Vec a, Vec b);

// x' = a x + c y + e, y' = b x + d y + f: SVG's matrix(a,b,c,d,e,f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    constexpr Vec apply(Vec p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // The linear part alone, for a difference of two points.
    constexpr Vec apply_linear(Vec v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    constexpr double determinant() const { return a * d - b * c; }
};

// First inner, then outer.
constexpr Matrix operator*(const Matrix& outer, const Matrix& inner) {
    return {outer.a * inner.a + outer.c * inner.b,
            outer.b * inner.a + outer.d * inner.b,
            outer.a * inner.c + outer.c * inner.d,
            outer.b * inner.c + outer.d * inner.d,
            outer.a * inner.e + outer.c * inner.f + outer.e,
            outer.b * inner.e + outer.d * inner.f + outer.f};
}

// The inverse of an invertible matrix (a determinant that is not 0 and finite).
Matrix inverse(const Matrix& m);

inline Matrix translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// A pen path: points joined by straight strokes; a closed one ends where it begins.
struct Polyline {
    std::vector<Vec> points;
    bool closed = false;
};

// The smallest box around points.
struct Box {
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;

    void include(Vec p) {
        min_x = std::fmin(min_x, p.x);
        min_y = std::fmin(min_y, p.y);
        max_x = std::fmax(max_x, p.x);
        max_y = std::fmax(max_y, p.y);
    }
    bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
    bool inside(const Box& outer) const {
        return min_x >= outer.min_x && max_x <= outer.max_x && min_y >= outer.min_y &&
               max_y <= outer.max_y;
    }
};

}  // namespace zmf::svg
