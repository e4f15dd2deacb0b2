// The geometry of svg2rd, piece by piece: curves into chords, dashes along a path, regions
// and hatching, colours to pens, and where a drawing goes on the page.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "svg/clipping.hpp"
#include "svg/colours.hpp"
#include "svg/dashes.hpp"
#include "svg/flattening.hpp"
#include "svg/path_data.hpp"
#include "svg/pens.hpp"
#include "svg/placing.hpp"

namespace zmf::svg {
namespace {

// The fewest chords within tolerance, each reaching as far as it can (found by halving).
int fewest_chords(const Cubic& c, double tolerance) {
    // Greedy: from t each chord is stretched until it would pass the tolerance, and the next
    // starts there. The last chord leaves by the break, which skips the loop's increment, so the
    // return adds it: two chords counted and a rest that fits make 3.
    int chords = 0;
    for (double t = 0; t < 1; ++chords) {
        double low = t, high = 1;
        if (chord_deviation(c, t, 1) <= tolerance) {
            break;
        }
        // low is a reach known to pass (t itself at first), high one that fails. Sixty halvings
        // use up a double's 53 bits, so low ends as far along as can be told. Halving takes it
        // that a chord once too long stays too long further on.
        for (int step = 0; step < 60; ++step) {
            double mid = (low + high) / 2;
            (chord_deviation(c, t, mid) <= tolerance ? low : high) = mid;
        }
        t = low;
    }
    return chords + 1;
}

// How far the curve and the chords through `ends` (after c.p0) stray from each other, both
// ways, by close samples.
double furthest(const Cubic& c, const std::vector<Vec>& ends) {
    // The flattened ends leave out the curve's start, so it is put in front; otherwise the first
    // chord would go unmeasured.
    std::vector<Vec> line{c.p0};
    line.insert(line.end(), ends.begin(), ends.end());
    std::vector<Vec> curve;
    for (int i = 0; i <= 20000; ++i) {
        curve.push_back(point_at(c, i / 20000.0));
    }
    double far = 0;
    for (Vec p : curve) {
        // Each sample is measured to the nearest of all the chords, not to the one of its own
        // stretch of the curve.
        double near = INFINITY;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            near = std::fmin(near, distance_to_segment(p, line[i], line[i + 1]));
        }
        far = std::fmax(far, near);
    }
    // The other way round, five points on each chord against the sampled curve. A chord that
    // wanders off where no curve runs shows only here, since every sample of the curve may still
    // have another chord close by.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        for (int k = 0; k <= 4; ++k) {
            Vec p = line[i] + (k / 4.0) * (line[i + 1] - line[i]);
            double near = INFINITY;
            for (std::size_t j = 0; j + 1 < curve.size(); ++j) {
                near = std::fmin(near, distance_to_segment(p, curve[j], curve[j + 1]));
            }
            far = std::fmax(far, near);
        }
    }
    return far;
}

// Few chords and a close fit pull against each other: a single chord would meet the count and
// thousands would meet the tolerance, so each curve is held to both.
TEST(Flattening, CurvesTakeNoMoreThanATenthMoreThanTheFewestChords) {
    const double k = 0.5522847498307936;  // a quarter circle's control points
    struct Case {
        const char* name;
        Cubic curve;
    };
    const Case cases[] = {
        {"quarter circle of 1000 units",
         {{1000, 0}, {1000, k * 1000}, {k * 1000, 1000}, {0, 1000}}},
        {"quarter circle of 2000 units",
         {{2000, 0}, {2000, k * 2000}, {k * 2000, 2000}, {0, 2000}}},
        {"quarter circle of 40 units", {{40, 0}, {40, k * 40}, {k * 40, 40}, {0, 40}}},
        {"a sharp corner", {{0, 0}, {4000, 0}, {4000, 0}, {4000, 4000}}},
        {"an S", {{0, 0}, {3000, 0}, {0, 2000}, {3000, 2000}}},
        {"a flat bow", {{0, 0}, {1000, 60}, {3000, 60}, {4000, 0}}},
        {"a loop", {{0, 0}, {3000, 2000}, {-1000, 2000}, {2000, 0}}},
        {"a tight bend in a long curve", {{0, 0}, {6000, 0}, {6000, 100}, {0, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<Vec> ends;
        flatten_cubic(c.curve, 0.5, ends);
        int fewest = fewest_chords(c.curve, 0.5);
        double chords = static_cast<double>(ends.size());
        // A tenth more or one chord more, whichever is greater: 5 are allowed where 4 would do,
        // 110 where 100 would. Below ten chords a tenth is less than a whole one.
        EXPECT_LE(chords, std::fmax(1.1 * fewest, fewest + 1.0))
            << c.name << ": " << chords << " chords, the fewest " << fewest;
        EXPECT_LE(furthest(c.curve, ends), 0.5 + 1e-6) << c.name;
        // Compared exactly, not nearly: whatever follows the curve starts from its end point, and
        // a rounded end would leave a small gap there.
        EXPECT_EQ(ends.back().x, c.curve.p3.x) << c.name;
        EXPECT_EQ(ends.back().y, c.curve.p3.y) << c.name;
    }
}

// A fixed step of 0.1 mm would give a circle of 25 mm 1,571 chords; the fewest within half a
// unit are 100, and the curve of four arcs takes about that.
TEST(Flattening, ACircleTakesAboutTheFewestChords) {
    // A chord between two points of a circle of radius 1000 that sags by 0.5 spans about 0.0632
    // radians, the root of 8 * 0.5 / 1000. A full turn divided by that is 99.3, hence 100 chords,
    // or 25 for each quarter.
    const double k = 0.5522847498307936;
    std::size_t chords = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        double a = quarter * 3.141592653589793 / 2;
        // Turning the four control points turns the whole cubic with them, so the four arcs have
        // one shape and meet end to end round the origin.
        auto turn = [&](double x, double y) {
            return Vec{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
        };
        Cubic c{turn(1000, 0), turn(1000, k * 1000), turn(k * 1000, 1000), turn(0, 1000)};
        std::vector<Vec> ends;
        flatten_cubic(c, 0.5, ends);
        chords += ends.size();
        // The chords run through the curve: their ends a little outside it, their middles a
        // little inside, as much on the whole (measured from the curve, which itself bulges
        // out of the circle by up to 0.27 units, a cubic's way with a quarter circle). Chords
        // between points of the curve would lie inside it by a quarter of a unit on average.
        std::vector<Vec> samples;
        for (int i = 0; i <= 20000; ++i) {
            samples.push_back(point_at(c, i / 20000.0));
        }
        auto off_the_curve = [&](Vec p) {
            // The curve's radius at p's angle, from the sample nearest in angle.
            double angle = std::atan2(p.y, p.x);
            double best = INFINITY, radius = 0;
            for (Vec q : samples) {
                // remainder brings the difference into the range from -pi to pi, so angles on
                // either side of the cut at pi count as neighbours: 3.1 and -3.1 are 6.2 apart as
                // numbers, but 0.083 round the circle.
                double apart =
                    std::fabs(std::remainder(std::atan2(q.y, q.x) - angle, 6.283185307179586));
                if (apart < best) {
                    best = apart;
                    radius = length(q);
                }
            }
            // Positive outside the curve, negative inside. Plain lengths will do because the
            // circle's centre is the origin.
            return length(p) - radius;
        };
        double sum = 0;
        Vec from = c.p0;
        for (Vec p : ends) {
            // Each chord gives two values, its end and its middle, which is why the mean below
            // divides by twice the number of ends.
            sum += off_the_curve(p) + off_the_curve(0.5 * (from + p));
            from = p;
        }
        // Chords between points of the curve would have ends at 0 and middles near -0.5, a mean of
        // -0.25, far outside the 0.08 allowed.
        EXPECT_NEAR(sum / static_cast<double>(2 * ends.size()), 0, 0.08) << quarter;
    }
    // The upper bound leaves one chord more for each of the four arcs, which are flattened
    // separately and so each take a whole number.
    EXPECT_GE(chords, 100u);
    EXPECT_LE(chords, 104u);
}

TEST(Flattening, RandomCurvesStayWithinTheTolerance) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> place(-2000, 2000);
    for (int i = 0; i < 40; ++i) {
        // Inside braces the draws are made from left to right, so a seed gives the same curves; as
        // arguments in a call's parentheses their order would be open.
        Cubic c{{place(random), place(random)},
                {place(random), place(random)},
                {place(random), place(random)},
                {place(random), place(random)}};
        std::vector<Vec> ends;
        flatten_cubic(c, 0.5, ends);
        EXPECT_LE(furthest(c, ends), 0.5 + 1e-6) << i;
        // Looser than for the chosen curves, since random ones may loop or turn sharply: where 10
        // chords are the fewest, 14 pass.
        EXPECT_LE(static_cast<double>(ends.size()), 1.3 * fewest_chords(c, 0.5) + 1) << i;
    }
}

// Comparisons with NaN are false, so no test against the tolerance can say anything about such a
// curve. It must still give one finite point, its end, for the path to go on from.
TEST(Flattening, ACurveWithAPointThatIsNotFiniteGivesItsEnd) {
    std::vector<Vec> ends;
    flatten_cubic({{0, 0}, {NAN, 0}, {5, 5}, {10, 0}}, 0.5, ends);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].x, 10);
}

// ---- Path data

TEST(PathData, CommandsAndTheirRepeatsBecomePolylines) {
    long budget = 1000;
    std::vector<Polyline> out;
    // The matrix doubles and then adds 1: (5, 6) becomes (11, 13), and the 9 of the second path
    // becomes 19. The extra pair after L 3 4 is a second line, without a letter of its own.
    ASSERT_TRUE(read_path_data("M 1 2 L 3 4 5 6 Z M 7 8 L 9,10 M 11 12", Matrix{2, 0, 0, 2, 1, 1},
                               0.5, budget, out)
                    .ok());
    ASSERT_EQ(out.size(), 2u);  // the last move alone draws nothing
    EXPECT_TRUE(out[0].closed);
    // Three points, not four: Z sets the closed flag and does not repeat the first point.
    ASSERT_EQ(out[0].points.size(), 3u);
    EXPECT_EQ(out[0].points[2].x, 11);
    EXPECT_EQ(out[0].points[2].y, 13);
    EXPECT_FALSE(out[1].closed);
    EXPECT_EQ(out[1].points[1].x, 19);
    // Three points and two are charged; the lone move at the end costs nothing.
    EXPECT_EQ(budget, 1000 - 5);
}

TEST(PathData, AnythingOutsideTheSubsetFails) {
    // In turn: a quadratic curve, a coordinate without its partner, a number that is not finite,
    // one past the largest double (about 1.8e308), relative commands, numbers before any command,
    // and a stray letter.
    const char* wrong[] = {"M 0 0 Q 1 1 2 2", "M 0 0 L 1", "M 0 0 L nan 1", "M 0 0 L 1e999 1",
                           "m 0 0 l 1 1",     "1 2",       "M 0 0 L 1 1 x"};
    for (const char* d : wrong) {
        // A fresh budget for each text, so that a refusal comes from the text and not from points
        // used up by the one before.
        long budget = 1000;
        std::vector<Polyline> out;
        EXPECT_FALSE(read_path_data(d, Matrix{}, 0.5, budget, out).ok()) << d;
    }
}

TEST(PathData, APathOfTooManyPointsFailsOnceItPassesTheBudget) {
    std::string d = "M 0 0";
    for (int i = 0; i < 200; ++i) {
        d += " L " + std::to_string(i) + " 1";
    }
    long budget = 100;
    std::vector<Polyline> out;
    EXPECT_FALSE(read_path_data(d, Matrix{}, 0.5, budget, out).ok());
    // The text itself is well formed, with 201 points against a budget of 100. A budget below zero
    // shows that the points were the reason for the refusal.
    EXPECT_LT(budget, 0);
}

// ---- Dashes

std::vector<Polyline> dashed(const Polyline& line, std::vector<double> lengths, double offset,
                             bool dots = false, const Matrix& to_user = Matrix{}) {
    // With the default matrix the pattern is measured in the line's own units, so the cases can
    // give lengths and positions in the same numbers.
    std::vector<Polyline> out;
    dash_polyline(line, {std::move(lengths), offset}, to_user, dots, 1'000'000, out);
    return out;
}

TEST(Dashes, TheDashesAndGapsHaveTheirLengthsFromTheOffset) {
    Polyline line{{{0, 0}, {100, 0}}, false};
    struct Case {
        std::vector<double> lengths;
        double offset;
        std::vector<std::pair<double, double>> expected;  // each dash's from and to
    };
    // The offset is how far into the pattern the line starts. At 5, only 15 of the first dash are
    // left; at -5, the line starts in the last 5 of a gap. With a period of 30, an offset of 25 is
    // the same place as -5, so those two rows expect the same dashes.
    const Case cases[] = {
        {{20, 10}, 0, {{0, 20}, {30, 50}, {60, 80}, {90, 100}}},
        {{20, 10}, 5, {{0, 15}, {25, 45}, {55, 75}, {85, 100}}},
        {{20, 10}, -5, {{5, 25}, {35, 55}, {65, 85}, {95, 100}}},
        // An odd count is taken twice: on 30, off 10, on 5, off 30, on 10, off 5.
        {{30, 10, 5}, 0, {{0, 30}, {40, 45}, {75, 85}, {90, 100}}},
        {{20, 10}, 25, {{5, 25}, {35, 55}, {65, 85}, {95, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<Polyline> out = dashed(line, c.lengths, c.offset);
        // The loop below uses one index for both lists, so unequal counts must end the test here.
        ASSERT_EQ(out.size(), c.expected.size()) << c.lengths.size() << " " << c.offset;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].points.front().x, c.expected[i].first, 1e-9) << i;
            EXPECT_NEAR(out[i].points.back().x, c.expected[i].second, 1e-9) << i;
        }
    }
}

TEST(Dashes, DashesRunOnRoundCornersAndAreMeasuredInTheirOwnUnits) {
    // 20 long round the corner: a dash to 15, a gap to 17 and a short dash to the end. The first
    // passes the corner at 10 and stops 5 up the second side.
    Polyline corner{{{0, 0}, {10, 0}, {10, 10}}, false};
    std::vector<Polyline> out = dashed(corner, {15, 2}, 0);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].points.size(), 3u);  // round the corner
    EXPECT_NEAR(out[0].points[2].y, 5, 1e-9);
    // The pattern in units twice the plotter's: half as long on the page.
    Polyline line{{{0, 0}, {100, 0}}, false};
    // The matrix goes from plotter units to the pattern's: the line is 200 long there, with a
    // period of 30. Dashes start at 0, 30 and so on to 180, which makes seven, the last cut short
    // at 200.
    out = dashed(line, {20, 10}, 0, false, Matrix{2, 0, 0, 2, 0, 0});
    ASSERT_EQ(out.size(), 7u);
    EXPECT_NEAR(out[0].points.back().x, 10, 1e-9);
    EXPECT_NEAR(out[1].points.front().x, 15, 1e-9);
}

TEST(Dashes, DashesOfNoLengthAreDotsOnlyWithRoundEnds) {
    Polyline line{{{0, 0}, {10, 0}}, false};
    EXPECT_EQ(dashed(line, {0, 3}, 0, false).size(), 0u);
    // Dots fall at 0, 3, 6 and 9, each a polyline of a single point.
    std::vector<Polyline> dots = dashed(line, {0, 3}, 0, true);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_EQ(dots[1].points.size(), 1u);
    EXPECT_NEAR(dots[3].points[0].x, 9, 1e-9);
}

TEST(Dashes, AClosedLinesLastAndFirstDashesAreOne) {
    Polyline square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true};
    std::vector<Polyline> out = dashed(square, {6, 1}, 0);
    // 40 round, a period of 7: six dashes, of which the last (from 35) runs on into the first
    // (to 6), round the corner at the start.
    ASSERT_EQ(out.size(), 5u);
    // The joined dash comes first in the list. It starts 35 along the outline, halfway down the
    // left side at (0, 5), passes the corner at the origin and ends at (6, 0).
    EXPECT_NEAR(out[0].points.front().x, 0, 1e-9);
    EXPECT_NEAR(out[0].points.front().y, 5, 1e-9);
    EXPECT_NEAR(out[0].points.back().x, 6, 1e-9);
    EXPECT_NEAR(out[0].points.back().y, 0, 1e-9);
    // Where they do not meet, they stay apart.
    EXPECT_EQ(dashed(square, {7, 1}, 0).size(), 5u);
}

TEST(Dashes, PatternsThatDrawNoDashesAreSolid) {
    // A pattern whose lengths add up to nothing would not advance along the line, and a negative
    // or NaN length cannot be measured off. A gap of 0 beside a dash of 5 still has a length to
    // advance by, so it counts as dashes.
    EXPECT_FALSE(draws_dashes({{0, 0}, 0}));
    EXPECT_FALSE(draws_dashes({{5, -1}, 0}));
    EXPECT_FALSE(draws_dashes({{5, NAN}, 0}));
    EXPECT_FALSE(draws_dashes({{}, 0}));
    EXPECT_TRUE(draws_dashes({{5, 0}, 0}));
}

// ---- Regions and hatching

std::vector<Polyline> square(double x0, double y0, double size, bool backwards = false) {
    // Reversing the corners keeps the shape but turns its winding round, which is what the nonzero
    // rule looks at.
    Polyline p{{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, true};
    if (backwards) {
        std::reverse(p.points.begin(), p.points.end());
    }
    return {p};
}

TEST(Regions, TheFillRulesTellNestedOutlinesApart) {
    std::vector<Polyline> rings = square(0, 0, 100);
    std::vector<Polyline> hole = square(25, 25, 50);
    rings.insert(rings.end(), hole.begin(), hole.end());
    // The same way round: the hole is inside by nonzero, outside by even-odd.
    EXPECT_TRUE(Region::inside(rings, FillRule::nonzero).contains({50, 50}));
    EXPECT_FALSE(Region::inside(rings, FillRule::evenodd).contains({50, 50}));
    // Wound the other way, the inner outline takes away the outer one's turn: 1 - 1 = 0 at (50,
    // 50), outside by nonzero as well. At (10, 50) only the outer square counts, and it stays
    // inside.
    std::vector<Polyline> other = square(0, 0, 100);
    std::vector<Polyline> back = square(25, 25, 50, true);
    other.insert(other.end(), back.begin(), back.end());
    EXPECT_FALSE(Region::inside(other, FillRule::nonzero).contains({50, 50}));
    EXPECT_TRUE(Region::inside(other, FillRule::nonzero).contains({10, 50}));
}

TEST(Regions, LinesAreCutWhereTheyCrossTheEdge) {
    Region window = Region::rectangle({0, 0, 100, 100});
    std::vector<Polyline> out;
    clip_lines({{{{-50, 50}, {150, 50}}, false}, {{{200, 200}}, false}, {{{10, 10}}, false}},
               window, out);
    ASSERT_EQ(out.size(), 2u);  // the dot outside is gone
    // The dot comes out ahead of the cut line, though it went in after it. Which end of the line
    // comes first is left open, hence the least and greatest x.
    double from = std::fmin(out[1].points.front().x, out[1].points.back().x);
    double to = std::fmax(out[1].points.front().x, out[1].points.back().x);
    EXPECT_EQ(out[0].points.size(), 1u);
    EXPECT_NEAR(from, 0, 1e-9);
    EXPECT_NEAR(to, 100, 1e-9);
}

TEST(Hatching, LinesHalfASpacingInAndThenEverySpacingInSerpentineOrder) {
    Region box = Region::rectangle({0, 0, 100, 60});
    std::vector<Polyline> lines;
    // 60 / 12 gives five lines, at 6, 18, 30, 42 and 54, so the last is as far from its edge as
    // the first.
    EXPECT_EQ(hatch(box, 12, 0, lines), 5u);
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].points[0].y, 6 + 12.0 * static_cast<double>(i), 1e-9);
        // Each the other way than the one before.
        bool rightwards = lines[i].points[1].x > lines[i].points[0].x;
        // In this order the pen moves only 12 units from the end of one line to the start of the
        // next, not back across the 100 of the box.
        EXPECT_EQ(rightwards, i % 2 == 0) << i;
        EXPECT_NEAR(std::fabs(lines[i].points[1].x - lines[i].points[0].x), 100, 1e-9);
    }
    // A ring: the hole has no hatching.
    std::vector<Polyline> ring = square(0, 0, 120);
    // The hole has to run backwards: the same way round, nonzero would count it as 2 and hatch it.
    std::vector<Polyline> hole = square(30, 30, 60, true);
    ring.insert(ring.end(), hole.begin(), hole.end());
    // The box's lines have to go: the one at y = 42 has its middle at x = 50, inside the hole, and
    // would fail the check below if it stayed.
    lines.clear();
    hatch(Region::inside(ring, FillRule::nonzero), 12, 0, lines);
    for (const Polyline& line : lines) {
        // A line drawn straight across the hole would have its middle at 60. Cut at the hole, its
        // pieces run from 0 to 30 and from 90 to 120, with middles at 15 and 105.
        double mid_x = (line.points[0].x + line.points[1].x) / 2;
        double y = line.points[0].y;
        EXPECT_FALSE(mid_x > 30 && mid_x < 90 && y > 30 && y < 90);
    }
}

// ---- Colours and pens

TEST(Pens, EachColourGoesToTheNearestPenInCielab) {
    Pens pens = pens_of_table(preview::NamedPens{});
    struct Case {
        Rgb colour;
        int pen;
    };
    // Few rows match a pen exactly: an off-black takes pen 1 with black, and a dark blue shares
    // pen 4 with full blue. White and near-white get pen 0, which draws nothing.
    const Case cases[] = {
        {{0, 0, 0}, 1},       {{0x1d, 0x1d, 0x1b}, 1}, {{0xc0, 0, 0}, 2},
        {{255, 0, 0}, 2},     {{0, 0x80, 0}, 3},       {{0, 0, 0xff}, 4},
        {{0, 0, 0x80}, 4},    {{0x80, 0, 0x80}, 5},    {{0, 0xc0, 0xc0}, 6},
        {{0xff, 0xa5, 0}, 7}, {{0x8b, 0x45, 0x13}, 8}, {{255, 255, 255}, 0},
        {{254, 254, 255}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pens.pen_for(c.colour), c.pen) << hex_text(c.colour);
    }
}

TEST(Pens, AMapByHandComesFirstAndPenZeroLeavesAColourOut) {
    // Colours may be written as #rrggbb in either case, as #rgb or by name; #00f and (0, 0, 255)
    // are one colour, as are #c00000 and #C00000.
    zmf::io::Result<PenMap> map = read_pen_map("#c00000=4,white=7,#00f=0,#C00000=5");
    ASSERT_TRUE(map.ok()) << map.message();
    Pens pens = pens_of_table(preview::NamedPens{});
    pens.by_hand = map.value();
    EXPECT_EQ(pens.pen_for({0xc0, 0, 0}), 5);  // the later setting of a colour holds
    // By nearness white would go to pen 0; the map overrides that. Red, which the map does not
    // mention, still goes to the nearest pen, 2.
    EXPECT_EQ(pens.pen_for({255, 255, 255}), 7);
    EXPECT_EQ(pens.pen_for({0, 0, 255}), 0);
    EXPECT_EQ(pens.pen_for({255, 0, 0}), 2);
    // One bad entry refuses the whole map: a colour without a pen, a pen 9, an unknown name, a
    // side of the equals sign left out, or a hex colour of two digits.
    for (const char* wrong : {"#c00000", "#c00000=9", "nocolour=2", "#c00000=", "=2", "#c0=1,"}) {
        EXPECT_FALSE(read_pen_map(wrong).ok()) << wrong;
    }
}

TEST(Pens, ATableThatNamesColoursOffersOnlyThose) {
    // Only black and an orange are on offer, so blue has to go to black, though the full table has
    // a blue at pen 4, and red goes to the orange. Pen 3 is given no width, and the one it gets
    // must not exceed 0.5.
    zmf::io::Result<preview::NamedPens> table = preview::read_pen_table("1=black/0.5,3=#ff8000");
    ASSERT_TRUE(table.ok()) << table.message();
    Pens pens = pens_of_table(table.value());
    EXPECT_EQ(pens.pen_for({0, 0, 255}), 1);
    EXPECT_EQ(pens.pen_for({255, 0, 0}), 3);
    EXPECT_EQ(pens.width_mm[1], 0.5);
    EXPECT_EQ(pens.widest_mm(), 0.5);
}

TEST(Colours, CairosPercentagesReadAsEightBits) {
    // 75.294119 % of 255 is 192 and 50.196081 % is 128, so the eight-bit values come back exactly.
    EXPECT_EQ(read_percent_rgb("rgb(75.294119%,0%,100%)"), (Rgb{192, 0, 255}));
    EXPECT_EQ(read_percent_rgb("rgb(50.196081%,50.196081%,50.196081%)"), (Rgb{128, 128, 128}));
    // Refused are a missing channel, numbers without percent signs, a percentage above 100, the
    // hex form, and text that breaks off.
    for (const char* wrong : {"rgb(1%,2%)", "rgb(1,2,3)", "rgb(101%,0%,0%)", "#fff", "", "rgb("}) {
        EXPECT_FALSE(read_percent_rgb(wrong)) << wrong;
    }
    // Black and white differ in lightness alone, which runs from 0 to 100 in CIELAB; the slack is
    // for rounding in the conversion.
    EXPECT_NEAR(lab_distance({255, 255, 255}, {0, 0, 0}), 100, 1e-3);
}

// ---- Placing

Vec placed_point(const Placed& p, double x_mm, double y_mm) {
    // place takes the drawing's size in millimetres, but its matrix takes points in the drawing's
    // own units, hence the factor.
    return p.to_plotter.apply({x_mm * kUnitsPerMm, y_mm * kUnitsPerMm});
}

TEST(Placing, TheDrawingsOwnSizeAtTheLowerLeftOfThePlottersArea) {
    Placed p = place(200, 100, Placing{});
    // SVG's y runs down and the plotter's up, so the drawing's top goes to the larger y: 100 mm at
    // 40 units each is 4000, and its bottom lies on 0.
    Vec top_left = placed_point(p, 0, 0);
    Vec bottom_right = placed_point(p, 200, 100);
    EXPECT_NEAR(top_left.x, 0, 1e-9);
    EXPECT_NEAR(top_left.y, 4000, 1e-9);
    EXPECT_NEAR(bottom_right.x, 8000, 1e-9);
    EXPECT_NEAR(bottom_right.y, 0, 1e-9);
    EXPECT_EQ(p.page.max_x, 420 * 40);
    EXPECT_EQ(p.page.max_y, 297 * 40);
}

TEST(Placing, PagesFitCentreTurnMarginAndScale) {
    struct Case {
        const char* name;
        Placing placing;
        double page_w, page_h;
        Vec top_left;      // where the drawing's top left corner goes
        Vec bottom_right;  // and its bottom right
    };
    using O = Placing::Orientation;
    // Placing is filled by position: page, orientation, fit, centre, turn, margin, scale. Swapping
    // its two neighbouring flags would still compile and change these cases. Centring leaves (210
    // - 200) / 2 = 5 mm at the side, or 200 units, and (297 - 100) / 2 = 98.5 mm below, or 3940.
    // An automatic page stays upright for this wide drawing unless it is also fitted, when it
    // turns across.
    const Case cases[] = {
        {"A4 upright",
         {{{210, 297}}, O::automatic, false, false, 0, 0, 1},
         210,
         297,
         {0, 4000},
         {8000, 0}},
        {"A4 across",
         {{{210, 297}}, O::landscape, false, false, 0, 0, 1},
         297,
         210,
         {0, 4000},
         {8000, 0}},
        {"margin",
         {{{210, 297}}, O::automatic, false, false, 0, 10, 1},
         210,
         297,
         {400, 4400},
         {8400, 400}},
        {"centred on A4",
         {{{210, 297}}, O::automatic, false, true, 0, 0, 1},
         210,
         297,
         {200, 7940},
         {8200, 3940}},
        // 200 x 100 fitted into 190 x 277: scaled by 0.95.
        {"fitted",
         {{{210, 297}}, O::portrait, true, false, 0, 10, 1},
         210,
         297,
         {400, 4200},
         {8000, 400}},
        // Fitted with the page as it suits the drawing: across, 277 x 190 within the margin.
        {"fitted across",
         {{{210, 297}}, O::automatic, true, false, 0, 10, 1},
         297,
         210,
         {400, 4400},
         {8400, 400}},
        {"scaled",
         {std::nullopt, O::automatic, false, false, 0, 0, 0.5},
         420,
         297,
         {0, 2000},
         {4000, 0}},
        // Turned a quarter counter-clockwise: its top edge on the left.
        {"turned",
         {std::nullopt, O::automatic, false, false, 90, 0, 1},
         420,
         297,
         {0, 0},
         {4000, 8000}},
        {"turned twice",
         {std::nullopt, O::automatic, false, false, 180, 0, 1},
         420,
         297,
         {8000, 0},
         {0, 4000}},
    };
    for (const Case& c : cases) {
        Placed p = place(200, 100, c.placing);
        EXPECT_NEAR(p.page.max_x, c.page_w * 40, 1e-9) << c.name;
        EXPECT_NEAR(p.page.max_y, c.page_h * 40, 1e-9) << c.name;
        // Two opposite corners are enough to tell the turns apart: the top left corner lands at
        // the upper left unturned, at the lower left after 90 degrees and at the lower right after
        // 180.
        Vec a = placed_point(p, 0, 0);
        Vec b = placed_point(p, 200, 100);
        EXPECT_NEAR(a.x, c.top_left.x, 1e-6) << c.name;
        EXPECT_NEAR(a.y, c.top_left.y, 1e-6) << c.name;
        EXPECT_NEAR(b.x, c.bottom_right.x, 1e-6) << c.name;
        EXPECT_NEAR(b.y, c.bottom_right.y, 1e-6) << c.name;
    }
}

TEST(Placing, ADrawingWithinThePageIsNotScaledUpByFit) {
    Placing fit;
    fit.page_mm = {{210, 297}};
    fit.fit = true;
    // Across an A4 page the drawing could grow 2.97 times; fit only shrinks, so the scale stays
    // exactly 1.
    EXPECT_EQ(place(100, 50, fit).scale, 1);
}

}  // namespace
}  // namespace zmf::svg
