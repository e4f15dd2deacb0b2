// The picture's frame with fill_page (a print queue's fit-to-page): the drawing's ink, its
// pens' width included, as large as the page's printable area holds it, up or down, centred
// on the page turned to it, the unprintable edges turning with the page.
#include "preview/picture_frame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zmf::preview {
namespace {

struct FillCase {
    std::string name;
    rdgl::Point from, to;  // the drawing's extent, in plotter units
    std::pair<double, double> page_mm;
    PictureOptions::Orientation orientation;
    PictureOptions::Unprintable edges;
    // The ink's box on the paper, in millimetres from the left and top edges: left, right,
    // top, bottom; and the page's size.
    std::array<double, 4> ink;
    std::pair<double, double> picture_mm;
};

// The ink reaches 6 units (half a 0.3 mm pen) beyond the extent. Worked by hand:
// - 100 x 50 mm on A4, turned across (297 x 210) to the drawing: the upright page's bottom
//   and top edges (10 mm) lie across it, its left and right (5 mm) up it. The room is
//   277 x 200 mm, the ink 4012 x 2012 units: 277 / 4012 = 0.06904 mm a unit across, less than
//   200 / 2012 up, so the ink is 277 x 138.92 mm, from 10 to 287 across and
//   (210 - 138.92) / 2 = 35.54 down.
// - The same upright, as the job asks: the room 200 x 277 mm, the ink's width the limit
//   (200 / 4012 = 0.04985 mm a unit): 200 x 100.30 mm, from 5 across and
//   (297 - 100.30) / 2 = 98.35 down.
// - A metre square on A5 (148 x 210, not turned: the drawing is as tall as wide), no edges:
//   scaled down to 148 mm, from (210 - 148) / 2 = 31 down.
const FillCase kFillCases[] = {
    {"scaled_up_across",
     {0, 0},
     {4000, 2000},
     {210, 297},
     PictureOptions::Orientation::automatic,
     {5, 10, 5, 10},
     {10, 287, 35.54, 174.46},
     {297, 210}},
    {"scaled_up_upright",
     {0, 0},
     {4000, 2000},
     {210, 297},
     PictureOptions::Orientation::portrait,
     {5, 10, 5, 10},
     {5, 205, 98.35, 198.65},
     {210, 297}},
    {"scaled_down",
     {-20000, -20000},
     {20000, 20000},
     {148, 210},
     PictureOptions::Orientation::automatic,
     {},
     {0, 148, 31, 179},
     {148, 210}},
};

TEST(PictureFrame, FillPageScalesTheInkToThePrintableAreaCentred) {
    for (const FillCase& c : kFillCases) {
        PictureOptions options;
        options.page_mm = c.page_mm;
        options.orientation = c.orientation;
        options.fill_page = true;
        options.unprintable_mm = c.edges;
        Extent extent;
        extent.include(c.from);
        extent.include(c.to);
        Frame f = picture_frame(options, extent);
        double across = f.width_mm / f.width, down = f.height_mm / f.height;
        std::array<double, 4> ink{(c.from.x - 6 - f.x0) * across, (c.to.x + 6 - f.x0) * across,
                                  (-c.to.y - 6 - f.y0) * down, (-c.from.y + 6 - f.y0) * down};
        for (std::size_t i = 0; i < ink.size(); ++i) {
            EXPECT_NEAR(ink[i], c.ink[i], 0.01) << c.name << " edge " << i;
        }
        EXPECT_EQ(f.width_mm, c.picture_mm.first) << c.name;
        EXPECT_EQ(f.height_mm, c.picture_mm.second) << c.name;
        EXPECT_NEAR(across, down, 1e-12) << c.name << ": the same scale both ways";
    }
}

// Without a drawing, or with no room within the edges, the page is as it is without
// fill_page: the plotter's origin at its lower left, full size.
TEST(PictureFrame, FillPageWithoutInkOrRoomKeepsThePage) {
    PictureOptions options;
    options.page_mm = std::pair{210.0, 297.0};
    options.fill_page = true;
    Frame blank = picture_frame(options, Extent{});
    EXPECT_EQ(blank.x0, 0);
    EXPECT_EQ(blank.width_mm, 210);
    EXPECT_NEAR(blank.width, 210 * 40, 1e-9);
    options.unprintable_mm = {110, 0, 110, 0};
    Extent extent;
    extent.include({0, 0});
    extent.include({400, 800});
    Frame no_room = picture_frame(options, extent);
    EXPECT_EQ(no_room.x0, 0);
    EXPECT_NEAR(no_room.height, 297 * 40, 1e-9);
}

}  // namespace
}  // namespace zmf::preview
