// Shapes drawn a few hundred at a time, their curves made into chords on several threads:
// the same stream as one at a time here, the same refusal where the points run out, and a
// change of clip path in the middle of a batch drawn with the clip of its own shapes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "svg/drawing.hpp"
#include "svg/placing.hpp"
#include "svg/subset_reader.hpp"
#include "tests/svg/stream_paths.hpp"

namespace zmf::svg {
namespace {

// Runs each part on a thread of its own, the last part first.
void on_threads(std::size_t count,
                const std::function<void(std::size_t begin, std::size_t end)>& work) {
    std::vector<std::thread> threads;
    constexpr std::size_t kParts = 4;
    for (std::size_t part = kParts; part-- > 0;) {
        threads.emplace_back(
            [&, part] { work(count * part / kParts, count * (part + 1) / kParts); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// cairo's subset: curves in black and red, and between them a third in blue inside a clip
// path (the square from 100, 50 to 300, 250).
std::string subset_drawing(int paths) {
    std::string s =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
        "<defs><clipPath id=\"c\"><path d=\"M 100 50 L 300 50 L 300 250 L 100 250 Z\"/>"
        "</clipPath></defs>";
    uint32_t seed = 7;
    auto next = [&](int below) {
        seed = seed * 1103515245u + 12345u;
        return std::to_string(static_cast<int>((seed >> 8) % static_cast<uint32_t>(below)));
    };
    for (int i = 0; i < paths; ++i) {
        bool clipped = i >= paths / 3 && i < 2 * paths / 3;
        if (i == paths / 3) {
            s += "<g clip-path=\"url(#c)\">";
        }
        const char* colour = clipped      ? "rgb(0%,0%,100%)"
                             : i % 2 == 0 ? "rgb(0%,0%,0%)"
                                          : "rgb(100%,0%,0%)";
        s += std::string("<path style=\"fill:none;stroke:") + colour + ";\" d=\"M " + next(400) +
             " " + next(300) + " C " + next(400) + " " + next(300) + " " + next(400) + " " +
             next(300) + " " + next(400) + " " + next(300) + "\"/>";
        if (clipped && i + 1 == 2 * paths / 3) {
            s += "</g>";
        }
    }
    return s + "</svg>";
}

struct Drawn {
    std::string stream;
    zmf::io::Status status;
    Placed placed;
};

Drawn draw(const std::string& subset, bool threads, long most_points) {
    Placing placing;
    placing.page_mm = {{297, 420}};
    Placed placed = place(400 / kUnitsPerMm, 300 / kUnitsPerMm, placing);
    DrawingSettings settings;
    settings.page = placed.page;
    settings.most_points = most_points;
    if (threads) {
        settings.run_parts = on_threads;
    }
    Pens pens = pens_of_table(preview::NamedPens{});
    Drawn drawn;
    drawn.placed = placed;
    StreamWriter writer(drawn.stream, pens.speeds);
    Drawing drawing(settings, pens, writer);
    SubsetReader reader(drawing, placed.to_plotter);
    drawn.status = reader.feed(subset, true);
    writer.finish();
    return drawn;
}

TEST(DrawingBatches, TheSameStreamOnThreadsAsHere) {
    std::string subset = subset_drawing(1500);
    Drawn here = draw(subset, false, 40'000'000);
    Drawn threads = draw(subset, true, 40'000'000);
    ASSERT_TRUE(here.status.ok()) << here.status.message();
    ASSERT_TRUE(threads.status.ok()) << threads.status.message();
    EXPECT_GT(here.stream.size(), 100'000u);
    EXPECT_EQ(threads.stream, here.stream);
    // The batches that the clip path begins and ends in are drawn each shape with its own
    // clip: every blue point inside the square, and black and red ones outside it.
    Vec low = here.placed.to_plotter.apply({100, 250});
    Vec high = here.placed.to_plotter.apply({300, 50});
    zmf::test::StreamPaths paths = zmf::test::read_stream_paths(here.stream);
    ASSERT_EQ(paths.wrong, "");
    long blue = 0, outside = 0;
    for (const zmf::test::PenPath& path : paths.paths) {
        for (zmf::test::UnitPoint p : path.points) {
            double x = static_cast<double>(p.x);
            double y = static_cast<double>(p.y);
            bool inside = x >= low.x - 1 && x <= high.x + 1 && y >= low.y - 1 && y <= high.y + 1;
            if (path.pen == 4) {
                ++blue;
                EXPECT_TRUE(inside) << p.x << "," << p.y;
            } else {
                outside += inside ? 0 : 1;
            }
        }
    }
    EXPECT_GT(blue, 1000);
    EXPECT_GT(outside, 1000);
}

// The points run out in the middle of a batch: the refusal is the same, on threads or not.
TEST(DrawingBatches, PointsRunningOutAreRefusedAlike) {
    std::string subset = subset_drawing(1500);
    for (long most : {1000L, 5000L}) {
        Drawn here = draw(subset, false, most);
        Drawn threads = draw(subset, true, most);
        ASSERT_FALSE(here.status.ok());
        EXPECT_EQ(threads.status.message(), here.status.message());
        EXPECT_NE(here.status.message().find("more than " + std::to_string(most) + " points"),
                  std::string::npos)
            << here.status.message();
    }
}

}  // namespace
}  // namespace zmf::svg
