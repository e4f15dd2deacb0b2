// Which shapes of different pens come near each other.
#include "optimise/touching.hpp"

#include <algorithm>
#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <limits>

#include "optimise/geometry.hpp"
#include "units/plotter_units.hpp"

namespace rdgl::optimise {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using FloatPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using FloatBox = bg::model::box<FloatPoint>;
using Piece = std::pair<FloatBox, uint32_t>;

// Floats that hold the value or lie beyond it, downwards and upwards.
float below(double v) {
    auto f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                      : f;
}
float above(double v) {
    auto f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                      : f;
}

FloatBox float_box(Point a, Point b, double grow) {
    return FloatBox(
        FloatPoint(below(std::fmin(a.x, b.x) - grow), below(std::fmin(a.y, b.y) - grow)),
        FloatPoint(above(std::fmax(a.x, b.x) + grow), above(std::fmax(a.y, b.y) + grow)));
}

// Coordinates beyond these take no part (no plotter has them; a float would not hold them).
constexpr double kFarthest = 1e15;

bool usable(const Shape& s) {
    return finite(s.a) && finite(s.b) && std::fabs(s.a.x) < kFarthest &&
           std::fabs(s.a.y) < kFarthest && std::fabs(s.b.x) < kFarthest &&
           std::fabs(s.b.y) < kFarthest;
}

// The most pieces a stroke is indexed as.
constexpr double kMostPieces = 1 << 16;

}  // namespace

double reach_of(double width_a_mm, double width_b_mm) {
    return std::fmax(width_a_mm, width_b_mm) * zmf::units::kPlotterUnitsPerMm * std::sqrt(2.0) + 1;
}

double segment_box_distance(Point a, Point b, const Box& box) {
    auto inside = [&](Point p) {
        return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
    };
    if (inside(a) || inside(b)) {
        return 0;
    }
    Point corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) {
        nearest = std::fmin(nearest, segment_distance(a, b, corners[i], corners[(i + 1) % 4]));
    }
    return nearest;
}

double box_distance(const Box& a, const Box& b) {
    double dx = std::fmax(0.0, std::fmax(a.x0 - b.x1, b.x0 - a.x1));
    double dy = std::fmax(0.0, std::fmax(a.y0 - b.y1, b.y0 - a.y1));
    return std::hypot(dx, dy);
}

void touching_pairs(const std::vector<Shape>& shapes, double max_reach, int pens_from,
                    const std::function<bool(uint32_t, uint32_t)>& touches,
                    const std::function<void(uint32_t, uint32_t)>& found) {
    // One pen alone touches nothing.
    int first_pen = 0;
    bool one_pen = true;
    bool any = false;
    double total_length = 0;
    std::size_t strokes = 0;
    for (const Shape& s : shapes) {
        if (s.pen < pens_from || !usable(s)) {
            continue;
        }
        if (!any) {
            first_pen = s.pen;
            any = true;
        }
        one_pen = one_pen && s.pen == first_pen;
        if (!s.area) {
            total_length += distance(s.a, s.b);
            ++strokes;
        }
    }
    if (one_pen) {
        return;
    }
    // Pieces no longer than twice the average stroke, nor shorter than a few reaches.
    double piece =
        std::fmax(strokes > 0 ? 2 * total_length / static_cast<double>(strokes) : 1, 4 * max_reach);
    auto for_each_piece = [&](const Shape& s, auto&& take) {
        double n = s.area ? 1 : std::fmin(kMostPieces, std::ceil(distance(s.a, s.b) / piece));
        if (n <= 1) {
            take(s.a, s.b);
            return;
        }
        Point from = s.a;
        for (double k = 1; k <= n; ++k) {
            Point to = k >= n ? s.b
                              : Point{s.a.x + (s.b.x - s.a.x) * (k / n),
                                      s.a.y + (s.b.y - s.a.y) * (k / n)};
            take(from, to);
            from = to;
        }
    };
    bgi::rtree<Piece, bgi::rstar<16>> tree;
    {
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const Shape& s = shapes[i];
            if (s.pen >= pens_from && usable(s)) {
                for_each_piece(s, [&](Point from, Point to) {
                    pieces.emplace_back(float_box(from, to, 0), static_cast<uint32_t>(i));
                });
            }
        }
        bgi::rtree<Piece, bgi::rstar<16>> packed(pieces.begin(), pieces.end());
        tree = std::move(packed);
    }
    // For each shape, the later shape it was last found near: each pair is found once.
    std::vector<uint32_t> seen(shapes.size(), std::numeric_limits<uint32_t>::max());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        auto later = static_cast<uint32_t>(i);
        const Shape& s = shapes[i];
        if (s.pen < pens_from || !usable(s)) {
            continue;
        }
        auto check = [&](const Piece& hit) {
            uint32_t earlier = hit.second;
            if (earlier >= later || seen[earlier] == later || shapes[earlier].pen == s.pen) {
                return;
            }
            seen[earlier] = later;
            if (touches(earlier, later)) {
                found(earlier, later);
            }
        };
        for_each_piece(s, [&](Point from, Point to) {
            tree.query(bgi::intersects(float_box(from, to, max_reach)),
                       boost::make_function_output_iterator(check));
        });
    }
}

}  // namespace rdgl::optimise
