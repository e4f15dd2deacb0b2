// An unsmoothed PNG's solid strokes: a pixel is inked exactly where its centre lies within
// half the pen's width of the stroke, checked pixel by pixel against that distance, and the
// pixels of strokes of one pen are the same in any order and either way round, crossing,
// overlapping and joined as they may be.
#include "preview/pixel_strokes.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace zmf::preview {
namespace {

constexpr int kWidth = 240, kHeight = 180;
// Plotter units to pixels as a PNG's page has them: a little more across than up, the page's
// corner off the origin (y = -plotter y).
constexpr double kMatrix[6] = {0.9, 0, 0, 0.9013, 12.3, 170.7};
constexpr uint32_t kInk = 0xff123456u;

struct Page {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    Page() {
        cairo_surface_flush(surface);
        std::memset(cairo_image_surface_get_data(surface), 0xff,
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * kHeight);
        cairo_surface_mark_dirty(surface);
    }
    ~Page() { cairo_surface_destroy(surface); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    uint32_t pixel(int x, int y) const {
        cairo_surface_flush(surface);
        const unsigned char* row =
            cairo_image_surface_get_data(surface) +
            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
        uint32_t value = 0;
        std::memcpy(&value, row + 4 * x, 4);
        return value;
    }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> all;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                all.push_back(pixel(x, y));
            }
        }
        return all;
    }
};

struct Segment {
    rdgl::Point from, to;
};

// The distance in plotter units from p to the segment, the plain way.
double distance(rdgl::Point p, const Segment& s) {
    double dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
    double t = 0;
    if (dx != 0 || dy != 0) {
        t = std::clamp(((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / (dx * dx + dy * dy), 0.0,
                       1.0);
    }
    return std::hypot(p.x - (s.from.x + t * dx), p.y - (s.from.y + t * dy));
}

// A pixel's centre in plotter units (the y axis up).
rdgl::Point centre(int x, int y) {
    return {(x + 0.5 - kMatrix[4]) / kMatrix[0], -(y + 0.5 - kMatrix[5]) / kMatrix[3]};
}

TEST(PixelStrokes, APixelIsInkedWhereItsCentreLiesWithinHalfTheWidth) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-30, 290), up(-20, 210), width(0.3, 40);
    std::vector<std::pair<Segment, double>> cases = {
        {{{50, 50}, {50, 50}}, 20},        // a dot: the pen's disc
        {{{10, 100}, {200, 100}}, 7},      // across
        {{{120, 10}, {120, 170}}, 9},      // up
        {{{-100, -100}, {400, 300}}, 12},  // beyond the page at both ends
        {{{100.25, 60.5}, {100.75, 61}}, 0.9},
    };
    for (int i = 0; i < 40; ++i) {
        cases.push_back(
            {{{across(random), up(random)}, {across(random), up(random)}}, width(random)});
    }
    for (const auto& [segment, pen_width] : cases) {
        Page page;
        PixelStrokes strokes(page.surface, kMatrix);
        strokes.stroke(segment.from, segment.to, pen_width, kInk);
        strokes.hand_back();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                double d = distance(centre(x, y), segment);
                if (std::fabs(d - pen_width / 2) < 1e-6) {
                    continue;  // on the edge itself: either way
                }
                bool within = d < pen_width / 2;
                ASSERT_EQ(page.pixel(x, y) == kInk, within)
                    << "pixel " << x << "," << y << " of the stroke from " << segment.from.x << ","
                    << segment.from.y << " to " << segment.to.x << "," << segment.to.y
                    << " of width " << pen_width << " (distance " << d << ")";
                if (!within) {
                    ASSERT_EQ(page.pixel(x, y), 0xffffffffu) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(PixelStrokes, OrderAndDirectionChangeNoPixel) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> across(0, 260), up(0, 190), width(0.5, 12);
    // Polylines (each stroke joined to the last), crossing lines, and strokes drawn twice.
    std::vector<Segment> segments;
    rdgl::Point at{130, 95};
    for (int i = 0; i < 300; ++i) {
        rdgl::Point next{across(random), up(random)};
        segments.push_back(i % 3 == 0 ? Segment{{across(random), up(random)}, next}
                                      : Segment{at, next});
        at = next;
    }
    for (int i = 0; i < 30; ++i) {
        segments.push_back(segments[static_cast<std::size_t>(i) * 7]);
    }
    double pen = width(random);
    Page first;
    PixelStrokes in_order(first.surface, kMatrix);
    for (const Segment& s : segments) {
        in_order.stroke(s.from, s.to, pen, kInk);
    }
    in_order.hand_back();
    std::shuffle(segments.begin(), segments.end(), random);
    Page second;
    PixelStrokes reordered(second.surface, kMatrix);
    for (const Segment& s : segments) {
        reordered.stroke(s.to, s.from, pen, kInk);
    }
    reordered.hand_back();
    std::vector<uint32_t> drawn = first.pixels();
    EXPECT_TRUE(drawn == second.pixels());
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), kInk), 1000);
}

}  // namespace
}  // namespace zmf::preview
