// The tours: their improvement ends where no move shortens them (not where the budget does),
// and gives the same order on every run; of equally near ways on, the greedy tour takes the
// earlier element's.
#include "optimise/travel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "optimise/plot_reading.hpp"

namespace zmf::optimise {
namespace {

// Squares of 100 units (closed paths, which may begin at any corner) and short strokes among
// them, scattered over a page of 10,000 units.
std::string squares_and_strokes(int count) {
    std::string s = "IN;SP1;";
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % 10'000);
    };
    for (int i = 0; i < count; ++i) {
        int x = next();
        int y = next();
        auto at = [&](int dx, int dy) {
            return std::to_string(x + dx) + "," + std::to_string(y + dy);
        };
        if (i % 3 == 2) {
            s += "PU" + at(0, 0) + ";PD" + at(150, 40) + ";";
        } else {
            s += "PU" + at(0, 0) + ";PD" + at(100, 0) + "," + at(100, 100) + "," + at(0, 100) +
                 "," + at(0, 0) + ";";
        }
    }
    return s + "PU;SP0;";
}

const Section& largest(const Plot& plot) {
    const Section* most = &plot.sections.front();
    for (const Section& s : plot.sections) {
        most = s.elements.size() > most->elements.size() ? &s : most;
    }
    return *most;
}

// Runs of units that begin with a closed path, entered at another of its corners, are moved
// as often as single ones: each move's gain must be the tour's (the path leaves from its new
// start too), or the search goes on finding gains that are not there until its budget is
// spent.
TEST(Travel, ClosedPathsMovedInRunsLeaveTheBudgetUnspent) {
    std::string stream = squares_and_strokes(120);
    Plot plot = read_plot(stream, {});
    const Section& section = largest(plot);
    ASSERT_GE(section.elements.size(), 120u);
    std::vector<uint32_t> all;
    for (uint32_t e = 0; e < section.elements.size(); ++e) {
        all.push_back(e);
    }
    TravelOptions options{.allow_reverse = true, .improve_seconds = 30};
    TravelPlan first =
        plan_travel(plot, section, all, section.place.position, std::nullopt, options);
    EXPECT_LT(first.improving_seconds, 3) << "of 30";
    ASSERT_EQ(first.visits.size(), all.size());
    TravelPlan again =
        plan_travel(plot, section, all, section.place.position, std::nullopt, options);
    ASSERT_EQ(again.visits.size(), first.visits.size());
    for (std::size_t k = 0; k < first.visits.size(); ++k) {
        EXPECT_EQ(again.visits[k].element, first.visits[k].element);
        EXPECT_EQ(again.visits[k].reversed, first.visits[k].reversed);
        EXPECT_EQ(again.visits[k].vertex, first.visits[k].vertex);
    }
}

// A row of 25 strokes 1000 above the pen's start, to fill the tree.
std::string row_above() {
    std::string s;
    for (int x = -1200; x <= 1200; x += 100) {
        s += "PU" + std::to_string(x) + ",1000;PD" + std::to_string(x) + ",1010;";
    }
    return s;
}

// The greedy tour (no budget, no reversing) where two strokes begin equally far from where
// the pen is: the earlier in the input comes first. From the pen's start the way on is found
// in the tree of all the ends (wherever in it they are), after a stroke in that stroke's list
// of nearest ends.
TEST(Travel, OfEquallyNearStrokesTheEarlierComesFirst) {
    struct Case {
        const char* name;
        std::string strokes;
        std::vector<uint32_t> order;  // the tour's first elements
    };
    const std::string left = "PU-100,0;PD-110,0;";
    const std::string right = "PU100,0;PD110,0;";
    const std::vector<Case> cases = {
        // 1 and 2 begin 100 from (0,0): 1, then 2 (149 on), then 0 (890).
        {"from the pen", "PU1000,0;PD1000,10;PU0,100;PD0,110;PU100,0;PD110,0;", {1, 2, 0}},
        // 1 begins at the pen; 2 and 3 begin 100 from its end (0,50): 2, then 3, then 0.
        {"after a stroke",
         "PU1000,0;PD1000,10;PU0,0;PD0,50;PU100,50;PD110,50;PU-100,50;PD-110,50;",
         {1, 2, 3, 0}},
        // 25 and 26 begin 100 from (0,0), on either side of the row's middle.
        {"left first", row_above() + left + right, {25, 26}},
        {"right first", row_above() + right + left, {25, 26}},
    };
    for (const Case& c : cases) {
        Plot plot = read_plot("IN;SP1;" + c.strokes + "PU;SP0;", {});
        const Section& section = largest(plot);
        ASSERT_GE(section.elements.size(), c.order.size()) << c.name;
        std::vector<uint32_t> all;
        for (uint32_t e = 0; e < section.elements.size(); ++e) {
            all.push_back(e);
        }
        TravelOptions options{.allow_reverse = false, .improve_seconds = 0};
        TravelPlan plan =
            plan_travel(plot, section, all, section.place.position, std::nullopt, options);
        std::vector<uint32_t> order;
        for (std::size_t k = 0; k < c.order.size() && k < plan.visits.size(); ++k) {
            order.push_back(plan.visits[k].element);
        }
        EXPECT_EQ(order, c.order) << c.name;
    }
}

}  // namespace
}  // namespace zmf::optimise
