// An unsmoothed PNG's solid strokes, set pixel by pixel: a pixel takes the pen's colour where
// its centre lies within half the pen's width of the stroke (a line with round ends). Whether
// it does depends on that stroke alone, and not on which way it was drawn, so that strokes of
// one pen drawn in any order and either way round give the very same pixels, which the
// optimiser's drawing check relies on. cairo's outlines of a line differ with its direction,
// with the lines stroked in one path with it, and where they cross, by a pixel here and there;
// stroking each line on its own with cairo, from its lesser end, kept the pixels alike, at up
// to six times the smoothed picture's time.
#pragma once

#include <cstdint>

#include "rdgl/plotter.hpp"

struct _cairo_surface;

namespace zmf::preview {

class PixelStrokes {
  public:
    // For the page: an ARGB32 image surface and its matrix from plotter units (the y axis
    // turned down: y = -plotter y) to pixels, which only scales and moves, as a PNG's does.
    PixelStrokes(_cairo_surface* page, const double (&matrix)[6]);

    // Sets the pixels of the stroke from `from` to `to` (plotter units) of the width (plotter
    // units) in the colour (premultiplied 8-bit ARGB, opaque).
    void stroke(rdgl::Point from, rdgl::Point to, double width, uint32_t colour);
    // The page handed back to cairo, after strokes were set on it.
    void hand_back();

  private:
    _cairo_surface* page_;
    double scale_x_, scale_y_, offset_x_, offset_y_;
    uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;  // the stride in pixels
    bool taken_ = false;                       // set on since cairo last drew
};

}  // namespace zmf::preview
