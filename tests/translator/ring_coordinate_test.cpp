// A fill ring's coordinate found in double precision where that decides it gives what the
// extended steps give, over random rings of every size and the cases near an integer. The
// double path serves the software form of the extended type (the portable preset and ARM).
#include "translator/ring_coordinate.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace zmf::test {
namespace {

void expect_same(int32_t x, int32_t d, int32_t k, int32_t j) {
    numeric::Extended step = numeric::Extended(d) / k;
    ASSERT_EQ(translator::ring_coordinate(x, step, step.to_double(), j),
              translator::ring_coordinate_exact(x, step, j))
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
    numeric::Extended step = numeric::Extended(2804) / 280;
    EXPECT_EQ(translator::ring_coordinate(2804, step, step.to_double(), 140), 1401);
    EXPECT_EQ(translator::ring_coordinate(-2804, numeric::Extended(-2804) / 280,
                                          (numeric::Extended(-2804) / 280).to_double(), 140),
              -1401);
}

TEST(RingCoordinate, StepsExactInDoublePrecision) {
    // Multiples of 1/256 below 2^14 that the quotient holds exactly; not a third, not a step
    // of 2^14 or more, not a quotient that the extended division rounds.
    const std::pair<std::pair<int32_t, int32_t>, bool> cases[] = {
        {{0, 7}, true},          {{120, 12}, true},     {{-120, 12}, true},
        {{5, 2}, true},          {{1, 256}, true},      {{3, 512}, false},
        {{1, 3}, false},         {{2804, 280}, false},  {{16383 * 4, 4}, true},
        {{16384 * 4, 4}, false}, {{1 << 30, 1}, false},
    };
    for (const auto& [quotient, exact] : cases) {
        auto [d, k] = quotient;
        EXPECT_EQ(translator::ring_step_is_exact_in_double(numeric::Extended(d) / k), exact)
            << d << " / " << k;
    }
}

#if defined(__SSE2__)
// Two at a time: where both are decided they are the extended results; where either is not,
// nothing is written. Coordinates and differences within 2^30, as the fill takes them.
TEST(RingCoordinate, PairsDecideOnlyWhereTheyGiveTheExtendedResults) {
    std::mt19937 random(12);
    std::uniform_int_distribution<int32_t> wide(-(1 << 30) + 1, (1 << 30) - 1);
    std::uniform_int_distribution<int32_t> plotter(-40000, 40000);
    std::uniform_int_distribution<int32_t> steps(1, 70000);
    const double all_bits = std::bit_cast<double>(~uint64_t{0});
    for (int i = 0; i < 1000000; ++i) {
        auto pick = [&] { return i % 4 == 0 ? wide(random) : plotter(random); };
        int32_t k =
            i % 3 == 0 ? std::uniform_int_distribution<int32_t>(2, 40)(random) : steps(random) + 1;
        int32_t j = std::uniform_int_distribution<int32_t>(1, k - 1)(random);
        int32_t base[2] = {pick(), pick()};
        // Every third pair has a whole quotient, so that its values are whole numbers.
        int32_t d[2] = {i % 3 == 1 ? k * (pick() % 7) : pick(), pick()};
        numeric::Extended step[2] = {numeric::Extended(d[0]) / k, numeric::Extended(d[1]) / k};
        double x[2] = {static_cast<double>(base[0]), static_cast<double>(base[1])};
        double step_double[2] = {step[0].to_double(), step[1].to_double()};
        double exact[2] = {translator::ring_step_is_exact_in_double(step[0]) ? all_bits : 0.0,
                           translator::ring_step_is_exact_in_double(step[1]) ? all_bits : 0.0};
        int32_t out[2] = {12345, 67890};
        if (!translator::ring_coordinate_pair(x, step_double, exact, j, out)) {
            ASSERT_EQ(out[0], 12345);
            ASSERT_EQ(out[1], 67890);
            continue;
        }
        for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(out[n], translator::ring_coordinate_exact(base[n], step[n], j))
                << "x " << base[n] << " d " << d[n] << " K " << k << " j " << j;
        }
    }
    // The worked case is whole in double precision only: it is left to the extended steps.
    double x[2] = {2804, 0};
    double step_double[2] = {(numeric::Extended(2804) / 280).to_double(), 0};
    double exact[2] = {0.0, all_bits};
    int32_t out[2] = {12345, 67890};
    EXPECT_FALSE(translator::ring_coordinate_pair(x, step_double, exact, 140, out));
}
#endif

}  // namespace
}  // namespace zmf::test
