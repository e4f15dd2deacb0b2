// The PNG picture of a plot, drawn with cairo from the same model as the SVG: the same frame,
// pens, widths, dashes, travel and labels; and what the PDF writer takes of cairo (colours,
// labels' glyphs). The stream is read twice: once for the drawing's extent (ExtentSink),
// which gives the page, and once to draw it straight onto the page (CairoWriter, or the
// PdfWriter), so that nothing of the stream is held: a PNG takes its image's memory,
// whatever the stream's size. (cairo's own recording surface is not used: painted onto an
// image, cairo 1.16 scales it a little wrong, by some pixels across a page.)
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "io/byte_sink.hpp"
#include "preview/glyph_masks.hpp"
#include "preview/path_writer.hpp"
#include "preview/picture_frame.hpp"
#include "preview/pixel_strokes.hpp"
#include "rdgl/plotter.hpp"

struct _cairo;
struct _cairo_surface;

namespace zmf::preview {

// Where a picture's strokes, travel (where it is shown) and labels reach: the first reading.
class ExtentSink : public PathWriter {
  public:
    explicit ExtentSink(const PictureOptions& options) : PathWriter(options) {}
    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override;
    const Extent& extent() const { return extent_; }

  private:
    // Every point of the paths: where one begins or moves to, and where each line ends.
    void begin_path(int key, rdgl::Point from) override;
    void move_to(rdgl::Point from) override;
    void line_to(rdgl::Point to) override;
    void end_path(int) override {}

    Extent extent_;
};

// Whether a picture of that extent can be made in the format; a failure says why not (a PNG
// too large to allocate).
zmf::io::Status picture_can_be_made(const PictureOptions& options, PictureFormat format,
                                    const RenderOptions& render, const Extent& extent);

// The second reading: each stroke, travel and label drawn onto the page as it comes.
class CairoWriter : public PageWriter {
  public:
    explicit CairoWriter(const PictureOptions& options);
    ~CairoWriter() override;
    CairoWriter(const CairoWriter&) = delete;
    CairoWriter& operator=(const CairoWriter&) = delete;

    // The PNG is written to out at the end.
    void begin(const RenderOptions& render, const Extent& extent, zmf::io::ByteSink& out) override;

    void glyph(int pen, const rdgl::PlacedGlyph& placed) override;
    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override;

    zmf::io::Status finish() override;

  private:
    // Without smoothing, a solid stroke is set in the page's pixels at once; the rest are
    // paths, which cairo strokes.
    void segment(int key, rdgl::Point from, rdgl::Point to) override;
    void begin_path(int key, rdgl::Point from) override;
    void move_to(rdgl::Point from) override;
    void line_to(rdgl::Point to) override;
    void end_path(int key) override;
    // The page handed back to cairo after characters or strokes were set on it directly.
    void hand_back_page();
    void set_style(int key);
    // Whether a pen of the width (plotter units) gets square ends and bevelled corners.
    bool thin(double width) const;

    double pixels_per_unit_ = 0;  // the PNG's pixels per plotter unit
    bool round_always_ = false;   // round ends and corners at every width (no smoothing)
    zmf::io::ByteSink* out_ = nullptr;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    std::unique_ptr<GlyphMasks> glyph_masks_;
    std::unique_ptr<PixelStrokes> pixel_strokes_;  // without smoothing
};

// A pen's colour as cairo takes it: "#rgb", "#rrggbb" or an SVG colour name; grey for
// anything else.
struct Rgb {
    double r, g, b;
};
Rgb rgb_of(const std::string& colour);

// The text with every byte that does not belong to well-formed UTF-8 as '?': cairo refuses
// malformed text, and a refusal would end the whole drawing.
std::string well_formed(const std::string& text);

// What draws a label's character: nothing, a glyph of a font, or (where no font has it) a box
// of its cell in the pen's width.
enum class CharacterShape { nothing, glyph, box };

// Sets cr up for one of a label's characters (its text well formed) in the picture's space
// (plotter units, y down): saves cr's state, then places, turns, leans and sizes the text, and
// for a glyph selects its font and moves to its origin, for a box adds the box's path. The
// caller draws it and restores cr; where it draws nothing, nothing is saved.
CharacterShape begin_character(_cairo* cr, rdgl::Point at, const std::string& text, double width,
                               double height, double direction_deg, double slant);

// The family of the font that fontconfig finds for Japanese (one that has the kanji), with
// which PDFs and PNGs draw two-byte labels; nullopt where there is none, and they are boxes.
const std::optional<std::string>& japanese_font_family();

// Frees cairo's and fontconfig's caches at the end of a program (see release_font_caches).
void release_cairo_font_caches();

// The largest PNG side, in pixels: a larger one is refused rather than allocated.
inline constexpr int kLargestPngSide = 20000;

}  // namespace zmf::preview
