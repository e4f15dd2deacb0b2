// A libFuzzer target for the optimiser: arbitrary bytes as a plotter stream. The stream it
// gives must draw what the input draws: the drawing check's strokes, characters, colour on
// top and costs, and the picture itself, each stroke (the labels' in the stroke font) painted
// over those before in its pen's width on an unsmoothed grid, pixel for pixel; and it must get
// there without a crash, a leak or a hang.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.hpp"
#include "optimise/drawing_check.hpp"
#include "optimise/optimiser.hpp"
#include "optimise/plot_reading.hpp"
#include "rdgl/plotter.hpp"

namespace {

using zmf::rdgl::Point;

struct Stroke {
    int pen;
    Point a;
    Point b;
};

class Strokes final : public zmf::rdgl::DrawingSink {
  public:
    std::vector<Stroke> strokes;
    void stroke(int pen, int, Point from, Point to) override { strokes.push_back({pen, from, to}); }
    void travel(Point, Point) override {}
    void character(int, Point, const std::string&, double, double, double, double) override {}
};

std::vector<Stroke> strokes_of(std::string_view stream) {
    Strokes sink;
    zmf::rdgl::Plotter plotter(sink);
    plotter.use_stroke_font(zmf::optimise::measuring_font(), true);
    zmf::io::MemorySource source(stream);
    zmf::rdgl::parse_stream(source, plotter);
    return std::move(sink.strokes);
}

double distance_to_segment(Point p, Point a, Point b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Each stroke painted over those before it, its pen at every pixel whose centre lies within
// its half width: the picture the preview draws without smoothing. Empty where the drawing
// is too large for a fine grid.
std::vector<int> picture_of(const std::vector<Stroke>& strokes, double x0, double y0, double step,
                            int side) {
    std::vector<int> pixels(static_cast<std::size_t>(side * side), 0);
    double half = 0.3 * 40 / 2;  // the pens' 0.3 mm
    for (const Stroke& s : strokes) {
        long i0 = std::lround(std::floor((std::fmin(s.a.x, s.b.x) - half - x0) / step));
        long i1 = std::lround(std::ceil((std::fmax(s.a.x, s.b.x) + half - x0) / step));
        long j0 = std::lround(std::floor((std::fmin(s.a.y, s.b.y) - half - y0) / step));
        long j1 = std::lround(std::ceil((std::fmax(s.a.y, s.b.y) + half - y0) / step));
        for (long j = std::max(0L, j0); j <= std::min<long>(side - 1, j1); ++j) {
            for (long i = std::max(0L, i0); i <= std::min<long>(side - 1, i1); ++i) {
                Point centre{x0 + (static_cast<double>(i) + 0.5) * step,
                             y0 + (static_cast<double>(j) + 0.5) * step};
                if (distance_to_segment(centre, s.a, s.b) <= half) {
                    pixels[static_cast<std::size_t>(j * side + i)] = s.pen;
                }
            }
        }
    }
    return pixels;
}

void fail(const char* what) {
    std::fprintf(stderr, "the optimised stream differs: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    zmf::optimise::OptimiseOptions options;
    options.budget_seconds = 0.05;
    zmf::optimise::OptimiseResult result = zmf::optimise::optimise_stream(stream, options);
    zmf::io::Status same =
        zmf::optimise::compare_drawings(zmf::optimise::drawing_of(stream, options.pens),
                                        zmf::optimise::drawing_of(result.stream, options.pens));
    if (!same.ok()) {
        fail(same.message().c_str());
    }
    // The picture, on a grid of a quarter pen width, where the drawing fits in 256 of them.
    std::vector<Stroke> before = strokes_of(stream);
    std::vector<Stroke> after = strokes_of(result.stream);
    if (before.empty() || before.size() > 20'000) {
        return 0;
    }
    double x0 = before[0].a.x, y0 = before[0].a.y, x1 = x0, y1 = y0;
    for (const Stroke& s : before) {
        for (Point p : {s.a, s.b}) {
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x1 = std::fmax(x1, p.x);
            y1 = std::fmax(y1, p.y);
        }
    }
    constexpr int kSide = 256;
    double step = 0.3 * 40 / 4;
    if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0) ||
        std::fmax(x1 - x0, y1 - y0) + 20 > step * kSide) {
        return 0;
    }
    if (picture_of(before, x0 - 10, y0 - 10, step, kSide) !=
        picture_of(after, x0 - 10, y0 - 10, step, kSide)) {
        fail("its picture differs from the input's");
    }
    return 0;
}
