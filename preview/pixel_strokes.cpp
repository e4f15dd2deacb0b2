// An unsmoothed PNG's solid strokes, set pixel by pixel (see pixel_strokes.hpp).
#include "preview/pixel_strokes.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zmf::preview {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Where on a line the stroke lies: the least and greatest x, empty while lo > hi.
struct Reach {
    double lo = kInfinity;
    double hi = -kInfinity;
    void add(double from, double to) {
        lo = std::min(lo, from);
        hi = std::max(hi, to);
    }
};

// The first and last whole numbers n with n + 0.5 in [from, to] (the pixels whose centres lie
// there), kept within [0, count - 1]; first > last where there are none.
std::pair<int, int> centres_within(double from, double to, int count) {
    double first = std::ceil(from - 0.5);
    double last = std::floor(to - 0.5);
    first = std::clamp(first, 0.0, static_cast<double>(count));
    last = std::clamp(last, -1.0, static_cast<double>(count) - 1);
    return {static_cast<int>(first), static_cast<int>(last)};
}

}  // namespace

PixelStrokes::PixelStrokes(cairo_surface_t* page, const double (&matrix)[6])
    : page_(page),
      scale_x_(matrix[0]),
      scale_y_(matrix[3]),
      offset_x_(matrix[4]),
      offset_y_(matrix[5]) {
    if (cairo_surface_status(page_) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_format(page_) == CAIRO_FORMAT_ARGB32) {
        pixels_ = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(page_));
        width_ = cairo_image_surface_get_width(page_);
        height_ = cairo_image_surface_get_height(page_);
        stride_ = cairo_image_surface_get_stride(page_) / 4;
    }
}

void PixelStrokes::hand_back() {
    if (taken_) {
        cairo_surface_mark_dirty(page_);
        taken_ = false;
    }
}

// The stroke is the set of points within r of the segment from a to b, in the picture's
// space (plotter units, the y axis down), its ends taken in one order whichever way it was
// drawn. Row by row of pixels, the line through their centres meets it in one stretch (the
// set is convex): the union of what the two end discs and the band between them hold.
void PixelStrokes::stroke(rdgl::Point from, rdgl::Point to, double width, uint32_t colour) {
    if (pixels_ == nullptr) {
        return;
    }
    double ax = from.x, ay = -from.y, bx = to.x, by = -to.y;
    if (bx < ax || (bx == ax && by < ay)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    double r = width / 2;
    for (double v : {ax, ay, bx, by, r}) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    if (!(r > 0 && scale_x_ > 0 && scale_y_ > 0)) {
        return;
    }
    if (!taken_) {
        cairo_surface_flush(page_);
        taken_ = true;
    }
    double dx = bx - ax, dy = by - ay;
    double length_squared = dx * dx + dy * dy;
    double across = r * std::sqrt(length_squared);
    auto [first_row, last_row] =
        centres_within(std::min(ay, by) * scale_y_ + offset_y_ - r * scale_y_,
                       std::max(ay, by) * scale_y_ + offset_y_ + r * scale_y_, height_);
    for (int row = first_row; row <= last_row; ++row) {
        double y = (row + 0.5 - offset_y_) / scale_y_;
        Reach reach;
        for (auto [px, py] : {std::pair{ax, ay}, std::pair{bx, by}}) {
            double off = y - py;
            double room = r * r - off * off;
            if (room >= 0) {
                double half = std::sqrt(room);
                reach.add(px - half, px + half);
            }
        }
        if (length_squared > 0) {
            // The band: 0 <= u dx + v dy <= |d|^2 along, |u dy - v dx| <= r |d| across, for
            // u = x - ax and v = y - ay; dx is never negative.
            double v = y - ay;
            double lo = -kInfinity, hi = kInfinity;
            if (dx > 0) {
                lo = -v * dy / dx;
                hi = (length_squared - v * dy) / dx;
            } else if (!(v * dy >= 0 && v * dy <= length_squared)) {
                lo = kInfinity;
            }
            if (dy > 0) {
                lo = std::max(lo, (v * dx - across) / dy);
                hi = std::min(hi, (v * dx + across) / dy);
            } else if (dy < 0) {
                lo = std::max(lo, (v * dx + across) / dy);
                hi = std::min(hi, (v * dx - across) / dy);
            } else if (!(std::fabs(v * dx) <= across)) {
                lo = kInfinity;
            }
            if (lo <= hi) {
                reach.add(ax + lo, ax + hi);
            }
        }
        if (reach.lo > reach.hi) {
            continue;
        }
        auto [first, last] = centres_within(reach.lo * scale_x_ + offset_x_,
                                            reach.hi * scale_x_ + offset_x_, width_);
        if (first <= last) {
            uint32_t* line = pixels_ + static_cast<std::ptrdiff_t>(row) * stride_;
            std::fill(line + first, line + last + 1, colour);
        }
    }
}

}  // namespace zmf::preview
