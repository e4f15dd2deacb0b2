// The pens' order: elements of one pen gathered into one batch unless one of another pen that
// they touch lies between them, worked out by hand; and the same batches whether what touches
// is kept as a graph or found again from the shapes for every order tried.
#include "optimise/pen_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "optimise/plot_reading.hpp"

namespace zmf::optimise {
namespace {

const Section& the_section(const Plot& plot) {
    const Section* most = &plot.sections.front();
    for (const Section& s : plot.sections) {
        most = s.elements.size() > most->elements.size() ? &s : most;
    }
    return *most;
}

// Each batch as its pen and its elements.
using Batches = std::vector<std::pair<int, std::vector<uint32_t>>>;

Batches batches_of(const std::vector<Batch>& batches) {
    Batches out;
    for (const Batch& b : batches) {
        out.emplace_back(b.pen, b.elements);
    }
    return out;
}

// Element 0 (pen 1) along y = 0 from x = 0 to 1000; element 1 (pen 2) as given; element 2
// (pen 1) along y = third_y. Pens 0.3 mm wide: strokes of two pens touch within 0.3 mm (12
// units) times the square end's √2, about 18 units.
std::string three(const std::string& second, int third_y) {
    return "IN;SP1;PU0,0;PD1000,0;SP2;" + second + "SP1;PU0," + std::to_string(third_y) +
           ";PD1000," + std::to_string(third_y) + ";PU;SP0;";
}

TEST(PenOrder, HandWorkedBatches) {
    struct Case {
        const char* what;
        std::string stream;
        Batches expected;
    };
    const Case cases[] = {
        // The second pen crosses the first line only: the third goes with the first.
        {"crosses the first", three("PU500,-500;PD500,500;", 2000), {{1, {0, 2}}, {2, {1}}}},
        // It crosses both: the third stays after it.
        {"crosses both", three("PU500,-500;PD500,2500;", 2000), {{1, {0}}, {2, {1}}, {1, {2}}}},
        // Ten units beside the third line, along it: within reach, it stays after.
        {"ten units beside", three("PU0,2010;PD1000,2010;", 2000), {{1, {0}}, {2, {1}}, {1, {2}}}},
        // A hundred units beside it: out of reach, the third moves up.
        {"a hundred units beside", three("PU0,2100;PD1000,2100;", 2000), {{1, {0, 2}}, {2, {1}}}},
    };
    for (const Case& c : cases) {
        for (bool keep_graph : {true, false}) {
            Plot plot = read_plot(c.stream, {});
            const Section& section = the_section(plot);
            ASSERT_EQ(section.elements.size(), 3u) << c.what;
            EXPECT_EQ(batches_of(pen_batches(section, true, rdgl::PenTable{}, keep_graph)),
                      c.expected)
                << c.what << (keep_graph ? ", graph kept" : ", found again");
        }
    }
}

// Strokes of four pens scattered over a page, many crossing: the batches are the same
// whether what touches is kept or found again for each order tried.
TEST(PenOrder, GraphKeptGivesTheSameBatches) {
    std::string stream = "IN;";
    uint32_t seed = 2024;
    auto next = [&](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
    };
    for (int i = 0; i < 3000; ++i) {
        int x = next(20'000);
        int y = next(20'000);
        stream += "SP" + std::to_string(1 + next(4)) + ";PU" + std::to_string(x) + "," +
                  std::to_string(y) + ";PD" + std::to_string(x + next(600)) + "," +
                  std::to_string(y + next(600)) + "," + std::to_string(x + next(600)) + "," +
                  std::to_string(y) + ";";
    }
    stream += "PU;SP0;";
    Plot plot = read_plot(stream, {});
    const Section& section = the_section(plot);
    ASSERT_GE(section.elements.size(), 2000u);
    std::vector<Batch> kept = pen_batches(section, true, rdgl::PenTable{}, true);
    std::vector<Batch> found = pen_batches(section, true, rdgl::PenTable{}, false);
    EXPECT_EQ(batches_of(kept), batches_of(found));
    // Gathered: far fewer batches than the input's runs of one pen.
    EXPECT_LT(kept.size(), section.elements.size() / 4);
}

}  // namespace
}  // namespace zmf::optimise
