// A fill ring's coordinate found in double precision where that decides it gives what the
// extended steps give, over random rings of every size and the cases near an integer. The
// double path serves the software form of the extended type (the portable preset and ARM).
#include "translator/ring_coordinate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace zmf {
namespace {

void expect_same(int32_t x, int32_t d, int32_t k, int32_t j) {
    Extended step = Extended(d) / k;
    ASSERT_EQ(ring_coordinate(x, step, step.to_double(), j), ring_coordinate_exact(x, step, j))
        << "x " << x << " d " << d << " K " << k << " j " << j;
}

TEST(RingCoordinate, DoublePrecisionDecidesOnlyWhereItGivesTheExtendedResult) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> plotter(-40000, 40000);
    std::uniform_int_distribution<int32_t> steps(1, 70000);
    for (int i = 0; i < 2000000; ++i) {
        bool wide = i % 4 == 0;
        int32_t x = wide ? any(random) : plotter(random);
        int32_t d = wide ? any(random) : plotter(random);
        int32_t k =
            i % 3 == 0 ? std::uniform_int_distribution<int32_t>(2, 40)(random) : steps(random) + 1;
        int32_t j = std::uniform_int_distribution<int32_t>(1, k - 1)(random);
        expect_same(x, d, k, j);
    }
}

TEST(RingCoordinate, ValuesOnOrBesideAnIntegerTakeTheExtendedSteps) {
    // Quotients that are whole, halves and thirds, so that many rings land on or a hair
    // beside an integer; and the worked case 2804 / 280, halfway in real arithmetic, whose
    // extended quotient falls just short.
    for (int32_t k : {2, 3, 7, 280, 281, 1000, 65536}) {
        for (int32_t d : {k, 2 * k, k / 2, k / 3, -k, 2804, -2804, 7010, 2147483647, -2147483647}) {
            for (int32_t x : {0, 1, -1, 11800, -11800, 2147483647, -2147483647 - 1}) {
                for (int32_t j = 1; j < k && j < 400; ++j) {
                    expect_same(x, d, k, j);
                }
            }
        }
    }
    Extended step = Extended(2804) / 280;
    EXPECT_EQ(ring_coordinate(2804, step, step.to_double(), 140), 1401);
    EXPECT_EQ(
        ring_coordinate(-2804, Extended(-2804) / 280, (Extended(-2804) / 280).to_double(), 140),
        -1401);
}

#if defined(__SSE2__)
// Two at a time: where both are decided they are the extended results; where either is not,
// nothing is written. Coordinates and differences within 2^30, as the fill takes them.
TEST(RingCoordinate, PairsDecideOnlyWhereTheyGiveTheExtendedResults) {
    std::mt19937 random(12);
    std::uniform_int_distribution<int32_t> wide(-(1 << 30) + 1, (1 << 30) - 1);
    std::uniform_int_distribution<int32_t> plotter(-40000, 40000);
    std::uniform_int_distribution<int32_t> steps(1, 70000);
    int undecided = 0;
    for (int i = 0; i < 1000000; ++i) {
        auto pick = [&] { return i % 4 == 0 ? wide(random) : plotter(random); };
        int32_t k =
            i % 3 == 0 ? std::uniform_int_distribution<int32_t>(2, 40)(random) : steps(random) + 1;
        int32_t j = std::uniform_int_distribution<int32_t>(1, k - 1)(random);
        int32_t base[2] = {pick(), pick()};
        // Every third pair lands on whole quotients, so that many values are integers.
        int32_t d[2] = {i % 3 == 1 ? k * (pick() % 7) : pick(), pick()};
        Extended step[2] = {Extended(d[0]) / k, Extended(d[1]) / k};
        double x[2] = {static_cast<double>(base[0]), static_cast<double>(base[1])};
        double step_double[2] = {step[0].to_double(), step[1].to_double()};
        int32_t out[2] = {12345, 67890};
        if (!ring_coordinate_pair(x, step_double, j, out)) {
            ASSERT_EQ(out[0], 12345);
            ASSERT_EQ(out[1], 67890);
            ++undecided;
            continue;
        }
        for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(out[n], ring_coordinate_exact(base[n], step[n], j))
                << "x " << base[n] << " d " << d[n] << " K " << k << " j " << j;
        }
    }
    // The values on an integer are left to the extended steps.
    EXPECT_GT(undecided, 1000);
}
#endif

}  // namespace
}  // namespace zmf
