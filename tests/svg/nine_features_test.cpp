// The nine features of one drawing (nine_features.svg), each measured on svg2rd's stream: on
// a page A4 across, the drawing at its own size at the lower left, one plotter unit 0.025 mm.
// Where the drawing's millimetres are (x, y), y down, the plotter's units are (40 x,
// 40 (190 - y)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "svg/flattening.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/svg/stream_paths.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

struct P {
    double x, y;
};

P plotter(double x_mm, double y_mm) {
    return {40 * x_mm, 40 * (190 - y_mm)};
}

double distance(P a, P b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

P at(const UnitPoint& u) {
    return {static_cast<double>(u.x), static_cast<double>(u.y)};
}

class NineFeatures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(scratch_dir("svg_nine"));
        outcome_ = new Outcome(
            run_program(SVG2RD_BINARY, *dir_,
                        {"--page", "A4", "--orientation", "landscape",
                         std::string(ZMF_SVG_CORPUS_DIR) + "/nine_features.svg", "nine.rd"},
                        ""));
        read_ = new StreamPaths(read_stream_paths(read_file(*dir_ / "nine.rd")));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete outcome_;
        delete read_;
    }
    // The paths of a pen.
    static std::vector<PenPath> of_pen(int pen) {
        std::vector<PenPath> paths;
        for (const PenPath& path : read_->paths) {
            if (path.pen == pen) {
                paths.push_back(path);
            }
        }
        return paths;
    }
    // The paths of a pen all of whose points lie within the box (plotter units).
    static std::vector<PenPath> within(int pen, P low, P high) {
        std::vector<PenPath> paths;
        for (const PenPath& path : of_pen(pen)) {
            bool inside = std::all_of(path.points.begin(), path.points.end(), [&](UnitPoint u) {
                P p = at(u);
                return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y;
            });
            if (inside) {
                paths.push_back(path);
            }
        }
        return paths;
    }

    static fs::path* dir_;
    static Outcome* outcome_;
    static StreamPaths* read_;
};

fs::path* NineFeatures::dir_ = nullptr;
Outcome* NineFeatures::outcome_ = nullptr;
StreamPaths* NineFeatures::read_ = nullptr;

TEST_F(NineFeatures, TheStreamIsInTheConvertersShape) {
    EXPECT_EQ(outcome_->status, 0) << outcome_->err;
    EXPECT_EQ(read_->wrong, "");
}

// A cubic curve: every point of its chords within the tolerance (half a unit) and the
// rounding to whole units (half a unit each way) of the curve, the curve within the same of
// its chords, in no more than 1.1 times the fewest chords.
TEST_F(NineFeatures, TheCubicCurveIsWithinTheToleranceInFewChords) {
    P p0 = plotter(20, 40), p1 = plotter(40, 5), p2 = plotter(80, 75), p3 = plotter(110, 30);
    zmf::svg::Cubic curve{{p0.x, p0.y}, {p1.x, p1.y}, {p2.x, p2.y}, {p3.x, p3.y}};
    std::vector<PenPath> paths = of_pen(2);
    ASSERT_EQ(paths.size(), 1u);
    const std::vector<UnitPoint>& points = paths[0].points;
    const double allowed = 0.5 + std::sqrt(0.5);
    std::vector<P> samples;
    for (int i = 0; i <= 4000; ++i) {
        zmf::svg::Vec v = zmf::svg::point_at(curve, i / 4000.0);
        samples.push_back({v.x, v.y});
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        for (int k = 0; k <= 4; ++k) {
            P a = at(points[i]), b = at(points[i + 1]);
            P on{a.x + (b.x - a.x) * k / 4.0, a.y + (b.y - a.y) * k / 4.0};
            double nearest = 1e18;
            for (P s : samples) {
                nearest = std::min(nearest, distance(on, s));
            }
            EXPECT_LE(nearest, allowed) << "chord " << i;
        }
    }
    for (P s : samples) {
        double nearest = 1e18;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            zmf::svg::Vec d = {s.x, s.y};
            nearest = std::min(
                nearest, zmf::svg::distance_to_segment(d, {at(points[i]).x, at(points[i]).y},
                                                       {at(points[i + 1]).x, at(points[i + 1]).y}));
        }
        EXPECT_LE(nearest, allowed);
    }
    // The fewest chords: each as far as it can reach within half a unit.
    int fewest = 0;
    for (double t = 0; t < 1; ++fewest) {
        double low = t, high = 1;
        if (zmf::svg::chord_deviation(curve, t, 1) <= 0.5) {
            high = 1;
            low = 1;
        }
        for (int step = 0; step < 60 && low < 1; ++step) {
            double mid = (low + high) / 2;
            (zmf::svg::chord_deviation(curve, t, mid) <= 0.5 ? low : high) = mid;
        }
        t = low;
    }
    std::size_t chords = points.size() - 1;
    EXPECT_LE(static_cast<double>(chords), std::max(1.1 * fewest, fewest + 1.0))
        << chords << " chords, the fewest " << fewest;
}

// A turned group: the rectangle's corners where the turn about (160, 40) by 30 degrees puts
// them, each within a unit.
TEST_F(NineFeatures, TheTurnedGroupsCornersAreWhereTheTurnPutsThem) {
    std::vector<PenPath> paths = of_pen(4);
    ASSERT_EQ(paths.size(), 1u);
    const double a = 30 * 3.141592653589793 / 180;
    for (auto [x, y] : {std::pair{140.0, 30.0}, {180.0, 30.0}, {180.0, 50.0}, {140.0, 50.0}}) {
        P corner = plotter(160 + (x - 160) * std::cos(a) - (y - 40) * std::sin(a),
                           40 + (x - 160) * std::sin(a) + (y - 40) * std::cos(a));
        double nearest = 1e18;
        for (UnitPoint u : paths[0].points) {
            nearest = std::min(nearest, distance(at(u), corner));
        }
        EXPECT_LE(nearest, 1.0) << x << "," << y;
    }
    EXPECT_EQ(paths[0].points.front().x, paths[0].points.back().x);
    EXPECT_EQ(paths[0].points.front().y, paths[0].points.back().y);
}

// A circle 50 mm across: its radius, as the mean distance from the centre of its chords' ends
// and middles, within 0.0125 mm (half a unit) of 25 mm, and none of its points off by more
// than the tolerance and the rounding.
TEST_F(NineFeatures, TheCirclesRadiusIsWithinTheTolerance) {
    P centre = plotter(60, 110);
    std::vector<PenPath> paths = within(1, {1350, 2150}, {3450, 4250});
    ASSERT_EQ(paths.size(), 1u);
    double sum = 0;
    const std::vector<UnitPoint>& points = paths[0].points;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        P a = at(points[i]), b = at(points[i + 1]);
        EXPECT_NEAR(distance(a, centre), 1000, 0.5 + std::sqrt(0.5));
        sum += distance(a, centre) + distance({(a.x + b.x) / 2, (a.y + b.y) / 2}, centre);
    }
    EXPECT_NEAR(sum / static_cast<double>(2 * (points.size() - 1)), 1000, 0.5);
    // The fewest chords within half a unit of a circle of 1000 units: 2 pi / (2 acos(1 -
    // 0.5 / 1000)), 100.
    EXPECT_LE(paths[0].points.size() - 1, 110u);
}

// Six colours, six pens: each the nearest of the usual pens, each taken up once.
TEST_F(NineFeatures, EachColourHasItsOwnPenTakenOnce) {
    std::map<int, int> taken;
    for (int pen : read_->selections) {
        ++taken[pen];
    }
    std::set<int> expected{1, 2, 3, 4, 5, 7};
    for (int pen : expected) {
        EXPECT_EQ(taken[pen], 1) << "pen " << pen;
    }
    EXPECT_EQ(taken[0], 1);  // put away at the end
    EXPECT_EQ(taken.size(), expected.size() + 1);
}

// Text as librsvg lays it out: the word's outlines and their hatching with its pen, within
// the word's place, and nowhere else near it.
TEST_F(NineFeatures, TheTextIsDrawnAsItsHatchedOutlines) {
    std::vector<PenPath> word = within(1, plotter(119, 172), plotter(162, 155));
    std::size_t hatching = 0;
    for (const PenPath& path : word) {
        hatching += path.points.size() == 2;
    }
    EXPECT_GE(word.size(), 40u);
    EXPECT_GE(hatching, 30u);
    // Its height: a capital and an ascender of 16 mm type, 0.73 and 0.76 of it, about 12 mm;
    // its width, the advances of P, l, o and t (1.885 of it) less the bearings, about 28 mm.
    long low = 1 << 30, high = -(1 << 30), left = 1 << 30, right = -(1 << 30);
    for (const PenPath& path : word) {
        for (UnitPoint u : path.points) {
            low = std::min(low, u.y);
            high = std::max(high, u.y);
            left = std::min(left, u.x);
            right = std::max(right, u.x);
        }
    }
    EXPECT_NEAR(static_cast<double>(high - low) / 40, 12, 1);
    EXPECT_NEAR(static_cast<double>(right - left) / 40, 28, 2);
}

// A shape used twice: both triangles, each where its use puts it.
TEST_F(NineFeatures, TheUsedShapeIsDrawnWhereEachUsePutsIt) {
    std::vector<PenPath> paths = of_pen(3);
    ASSERT_EQ(paths.size(), 2u);
    for (double x : {200.0, 240.0}) {
        bool found = false;
        for (const PenPath& path : paths) {
            int matched = 0;
            for (P corner : {plotter(x, 100), plotter(x + 10, 100), plotter(x + 5, 92)}) {
                for (UnitPoint u : path.points) {
                    matched += distance(at(u), corner) <= 1;
                }
            }
            found = found || matched >= 3;
        }
        EXPECT_TRUE(found) << "the triangle at " << x;
    }
}

// A fill without a stroke: hatching inside its outline, one pen width (12 units) apart at 45
// degrees, and the outline once.
TEST_F(NineFeatures, TheFillIsHatchedInsideItsOutline) {
    std::vector<PenPath> paths = of_pen(7);
    P low = plotter(120, 120), high = plotter(160, 90);
    std::size_t hatching = 0, outlines = 0;
    std::set<long> lines;
    for (const PenPath& path : paths) {
        for (UnitPoint u : path.points) {
            P p = at(u);
            EXPECT_GE(p.x, low.x - 1);
            EXPECT_LE(p.x, high.x + 1);
            EXPECT_GE(p.y, low.y - 1);
            EXPECT_LE(p.y, high.y + 1);
        }
        if (path.points.size() == 2) {
            ++hatching;
            UnitPoint a = path.points[0], b = path.points[1];
            EXPECT_NEAR(std::fabs(static_cast<double>(b.y - a.y)),
                        std::fabs(static_cast<double>(b.x - a.x)), 2.0);
            // Across the hatching, (y - x) / sqrt(2): (k + 1/2) times 12 units.
            double across = static_cast<double>(a.y - a.x) / std::sqrt(2.0);
            double k = across / 12 - 0.5;
            EXPECT_NEAR(k, std::round(k), 0.1);
            lines.insert(std::lround(k));
        } else {
            ++outlines;
        }
    }
    // The rectangle's diagonal extent across the lines, (1600 + 1200) / sqrt(2) / 12: 165.
    EXPECT_NEAR(static_cast<double>(lines.size()), 165, 1);
    EXPECT_EQ(hatching, lines.size());
    EXPECT_EQ(outlines, 1u);
}

// A clip path: the clipped circle only inside the clip's square, cut at its edges, and on the
// circle everywhere else.
TEST_F(NineFeatures, NothingIsDrawnOutsideTheClip) {
    std::vector<PenPath> paths = of_pen(5);
    ASSERT_FALSE(paths.empty());
    P low = plotter(200, 170), high = plotter(240, 130), centre = plotter(220, 150);
    int on_edge = 0;
    for (const PenPath& path : paths) {
        for (UnitPoint u : path.points) {
            P p = at(u);
            EXPECT_GE(p.x, low.x - 0.5);
            EXPECT_LE(p.x, high.x + 0.5);
            EXPECT_GE(p.y, low.y - 0.5);
            EXPECT_LE(p.y, high.y + 0.5);
            bool edge = std::fabs(p.x - low.x) <= 0.5 || std::fabs(p.x - high.x) <= 0.5 ||
                        std::fabs(p.y - low.y) <= 0.5 || std::fabs(p.y - high.y) <= 0.5;
            on_edge += edge;
            if (!edge) {
                EXPECT_NEAR(distance(at(u), centre), 1000, 0.5 + std::sqrt(0.5));
            }
        }
    }
    // The circle crosses each side of the square twice: eight cuts.
    EXPECT_EQ(on_edge, 8);
}

// A dash array of 5 and 2 mm: dashes of 200 units and gaps of 80, each within a unit, the
// last dash what is left of the 80 mm line.
TEST_F(NineFeatures, TheDashesHaveTheirLengthsWithinAUnit) {
    std::vector<PenPath> dashes = within(1, plotter(19, 181), plotter(101, 179));
    ASSERT_EQ(dashes.size(), 12u);
    std::sort(dashes.begin(), dashes.end(), [](const PenPath& a, const PenPath& b) {
        return std::min(a.points.front().x, a.points.back().x) <
               std::min(b.points.front().x, b.points.back().x);
    });
    long previous_end = 0;
    for (std::size_t i = 0; i < dashes.size(); ++i) {
        long from = std::min(dashes[i].points.front().x, dashes[i].points.back().x);
        long to = std::max(dashes[i].points.front().x, dashes[i].points.back().x);
        EXPECT_NEAR(static_cast<double>(to - from), i + 1 < dashes.size() ? 200 : 120, 1) << i;
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(from - previous_end), 80, 1) << i;
        } else {
            EXPECT_EQ(from, 800);
        }
        previous_end = to;
    }
}

// Content past the page's edge: nothing beyond the page (297 by 210 mm), the line cut at its
// edge, and said so.
TEST_F(NineFeatures, NothingIsDrawnBeyondThePage) {
    long right = 0, top = 0;
    for (const PenPath& path : read_->paths) {
        for (UnitPoint u : path.points) {
            right = std::max(right, u.x);
            top = std::max(top, u.y);
            EXPECT_GE(u.x, 0);
            EXPECT_GE(u.y, 0);
        }
    }
    EXPECT_EQ(right, 297 * 40);
    EXPECT_LE(top, 210 * 40);
    EXPECT_NE(outcome_->err.find("1 shape reaches beyond the page (297 x 210 mm)"),
              std::string::npos)
        << outcome_->err;
}

}  // namespace
}  // namespace zmf::test
