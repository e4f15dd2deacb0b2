// The PDF and PNG pictures of a plot, drawn with cairo from the same model as the SVG: the
// same frame, pens, widths, dashes, travel and labels. What the plotter draws is kept first,
// as a list of its strokes and labels, and drawn once the drawing's extent, and so the page,
// is known. (cairo's own recording surface is not used: painted onto an image, cairo 1.16
// scales it a little wrong, by some pixels across a page.)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/byte_sink.hpp"
#include "preview/picture_frame.hpp"
#include "rdgl/plotter.hpp"

struct _cairo;

namespace rdgl::preview {

class CairoWriter : public DrawingSink {
  public:
    explicit CairoWriter(const PictureOptions& options);
    CairoWriter(const CairoWriter&) = delete;
    CairoWriter& operator=(const CairoWriter&) = delete;

    void stroke(int pen, int line_type, Point from, Point to) override;
    void travel(Point from, Point to) override;
    void character(int pen, Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override;

    // Paints the picture as a PDF or a PNG into out. Returns why it could not, empty when
    // it is written.
    std::string finish(PictureFormat format, const RenderOptions& render, zmf::ByteSink& out);

  private:
    // One step of the drawing: a move or a line of the open path, the path stroked in a
    // style (a pen and line type, or travel), or a label's character.
    struct Step {
        enum class Kind : unsigned char { move, line, stroke, character } kind;
        int key;  // a stroke's style, a character's index in characters_
        double x;
        double y;
    };
    struct Character {
        int pen;
        Point at;
        std::string text;
        double width;
        double height;
        double direction_deg;
        double slant;
    };

    void segment(int key, Point from, Point to);
    void close_path();
    void draw(_cairo* cr) const;
    void draw_character(_cairo* cr, const Character& c) const;
    void set_style(_cairo* cr, int key) const;

    const PictureOptions& options_;
    std::vector<Step> steps_;
    std::vector<Character> characters_;
    PathRun path_;
    Extent extent_;
};

// The family of the font that fontconfig finds for Japanese (one that has the kanji), with
// which PDFs and PNGs draw two-byte labels; nullopt where there is none, and they are boxes.
const std::optional<std::string>& japanese_font_family();

// Frees cairo's and fontconfig's caches at the end of a program (see release_font_caches).
void release_cairo_font_caches();

// The largest PNG side, in pixels: a larger one is refused rather than allocated.
inline constexpr int kLargestPngSide = 20000;

}  // namespace rdgl::preview
