// A PNG's stroke-font characters painted from images of their strokes, each made once: a
// label-heavy chart repeats each character in each of its sizes many times, and stroking
// each one anew was most of its picture's time. An image (an alpha mask) is made by cairo for
// a glyph, its size, direction, slant and pen width, and where its origin falls within a
// pixel to half of one, by stroking the glyph as the page would; painting it in the pen's
// colour (with pixman, cairo's own compositor) then gives the same pixels to within that
// half pixel, the character placed at most a quarter of a pixel from where it stands. The
// images are kept side by side in a few large ones, so that each takes only its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rdgl/plotter.hpp"

struct _cairo;
struct _cairo_surface;
union pixman_image;

namespace zmf::preview {

// How the page strokes a label: the pen's width in plotter units, and cairo's line cap and
// line join (as cairo's enumerations' values).
struct GlyphStrokeStyle {
    double line_width;
    int cap;
    int join;
};

// The images of one page, whose matrix and smoothing never change while they are kept.
class GlyphMasks {
  public:
    // For the page: an ARGB32 image surface, its matrix from plotter units (the y axis turned
    // down) to pixels, and its edge smoothing (a cairo_antialias_t's value).
    GlyphMasks(_cairo_surface* page, const double (&matrix)[6], int antialias);
    ~GlyphMasks();
    GlyphMasks(const GlyphMasks&) = delete;
    GlyphMasks& operator=(const GlyphMasks&) = delete;

    // Paints the character on the page in the colour (premultiplied 8-bit ARGB, opaque),
    // from its image, made now where there is none. Returns false, having painted nothing,
    // for a character too large to keep an image of, placed beyond any page, or met once
    // the images are full: the caller strokes it itself. Between paint and any drawing of
    // cairo's on the page, call hand_back.
    bool paint(const rdgl::PlacedGlyph& placed, const GlyphStrokeStyle& style, uint32_t colour);
    // The page handed back to cairo, after characters were painted on it.
    void hand_back();

    // The images' pixels: at most kSheets sheets of kSheetSide x kSheetSide; once they are
    // full, every image is let go and the sheets are filled again from the start, so that a
    // character has the pixels of its image wherever it comes (an image is made the same
    // each time).
    static constexpr int kSheetSide = 1024;
    static constexpr std::size_t kSheets = 8;
    // And at most this many images at once (their index takes some 130 bytes each).
    static constexpr std::size_t kMostMasks = 65536;
    // The largest image kept, in pixels a side: a larger character is stroked each time (of
    // kMostLarge of them, that they are is kept).
    static constexpr int kLargestSide = 128;
    static constexpr std::size_t kMostLarge = 4096;
    // Where the origin may fall within a pixel, across and down: in halves.
    static constexpr int kPhases = 2;

  private:
    struct Key {
        const rdgl::Glyph* glyph;
        double width, height, direction_deg, slant, line_width;
        int phase_x, phase_y;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    // Where an image is: its sheet, its corner and size in it, and the pixel of the image
    // in which the origin falls. A character too large to keep has no sheet.
    struct Mask {
        int sheet = -1;
        int x = 0, y = 0, width = 0, height = 0;
        int origin_x = 0, origin_y = 0;
    };
    // A sheet of images: an A8 cairo surface, drawn with one cairo context, and the same
    // pixels as pixman paints from them.
    struct Sheet {
        _cairo_surface* surface = nullptr;
        _cairo* cr = nullptr;
        pixman_image* image = nullptr;
    };

    bool make(const rdgl::PlacedGlyph& placed, const GlyphStrokeStyle& style, int phase_x,
              int phase_y, Mask& mask);
    bool place(int width, int height, Mask& mask);
    // Every image let go, the sheets cleared to be filled again.
    void start_again();

    _cairo_surface* page_;
    double matrix_[6];
    int antialias_;
    pixman_image* page_image_ = nullptr;
    bool page_taken_ = false;  // painted on since cairo last drew
    pixman_image* colour_image_ = nullptr;
    uint32_t colour_ = 0;
    std::vector<Sheet> sheets_;
    std::size_t sheet_ = 0;                             // the sheet being filled
    int shelf_x_ = 0, shelf_y_ = 0, shelf_height_ = 0;  // where the next image goes on it
    bool full_ = false;                                 // the sheets are full
    bool broken_ = false;  // cairo failed on a sheet: no image is made any more
    std::size_t large_ = 0;
    std::unordered_map<Key, Mask, KeyHash> masks_;
};

}  // namespace zmf::preview
