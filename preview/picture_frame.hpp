// What every picture of a plot shares, whatever its format: the pens' styles, the line
// types' dashes, the drawing's extent and the frame that the page or the extent gives.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "rdgl/plotter.hpp"

namespace zmf::preview {

// A pen as a picture draws it: its colour and width (and, for the estimate, its speeds).
using PenStyle = rdgl::Pen;

struct PictureOptions {
    // The pens' colours and widths, and what the estimate takes of the plotter.
    rdgl::PenTable pens{};
    bool show_travel = false;
    // Page size in millimetres; without it the picture fits the drawing plus a margin.
    std::optional<std::pair<double, double>> page_mm;
    // A drawing that reaches beyond the page is scaled down to fit it, whole.
    bool fit_to_page = false;
    // The drawing, its pens' width included, scaled up or down to fill the page's printable
    // area, centred on the page (a print queue's fit-to-page): the page less the edges that
    // the printer does not reach, in millimetres across (left and right) and up (bottom and
    // top) on the page upright, the larger of each pair taken on both sides.
    bool fill_page = false;
    struct Unprintable {
        double left = 0, bottom = 0, right = 0, top = 0;
    };
    Unprintable unprintable_mm;
    // Which way the page lies: its longer side upright, across, or (automatic) as given,
    // unless the drawing is fitted to it, when the page's longer side follows the drawing's.
    enum class Orientation { portrait, landscape, automatic };
    Orientation orientation = Orientation::automatic;
    double margin_mm = 5.0;
};

enum class PictureFormat { svg, pdf, png };

// What a PDF or PNG takes besides the picture itself.
struct RenderOptions {
    int dpi = 150;             // a PNG's resolution
    bool transparent = false;  // a PNG without the white page behind the drawing
    // A PNG's edges smoothed (cairo's quicker smoothing); without, each pixel is its pen's
    // or the page's, and every pen has round ends and corners: two streams that draw the same
    // strokes in another order give the same pixels.
    bool antialias = true;
    std::string title;    // a PDF's title: the one given, else the input's name
    std::string creator;  // a PDF's creator (the program and its version)
};

// The style of a pen number: its own for 1 to 8, entry 0's for any other.
const PenStyle& pen_style(const PictureOptions& options, int pen);

// The style of a path, as a key: a pen with a line type (-1, solid, to 9), or the travel.
inline constexpr int kTravelKey = -1;
constexpr int stroke_key(int pen, int line_type) {
    return pen * 16 + (std::clamp(line_type, -1, 9) + 1);
}
constexpr int pen_of_key(int key) {
    return key / 16;
}
constexpr int line_type_of_key(int key) {
    return key % 16 - 1;
}

// How strokes join into paths, alike in every format: one path while the style stays and
// the strokes meet, a move inside it where they do not, a new path after kMaxPoints points.
class PathRun {
  public:
    static constexpr long kMaxPoints = 2000;
    enum class Start {
        new_path,  // close the open path, if any, and begin one at `from`
        move,      // move to `from` in the open path
        line,      // the open path ends at `from`: go on with the line
    };
    // What a segment of the style key from `from` to `to` needs before its line.
    Start add(int key, rdgl::Point from, rdgl::Point to);
    // The open path's style, if one is open.
    const std::optional<int>& key() const { return key_; }
    // The open path is closed (its style, as it was, is the caller's to use).
    void close() { key_.reset(); }

  private:
    std::optional<int> key_;
    rdgl::Point end_{0, 0};
    long points_ = 0;
};

// The dashes of a line type, in plotter units (dash, gap, ...); none for a solid line.
std::span<const double> dash_lengths(int line_type);

// Where the drawing reaches, in plotter units with the y axis up.
class Extent {
  public:
    void include(rdgl::Point p);
    bool drawn() const { return drawn_; }
    double min_x() const { return min_x_; }
    double min_y() const { return min_y_; }
    double max_x() const { return max_x_; }
    double max_y() const { return max_y_; }

  private:
    bool drawn_ = false;
    double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
};

// The page's width and height in millimetres, turned as the orientation says for a drawing
// of that extent; nullopt without a page.
std::optional<std::pair<double, double>> page_size(const PictureOptions& options,
                                                   const Extent& extent);

// The picture's frame in plotter units, with the y axis down (y = -plotter y): its top left
// corner and size. The page's (turned as page_size says), from the plotter's origin, or the
// extent's with a margin; a frame of no positive, finite size becomes the margin's square around
// the origin. With fit_to_page, a drawing beyond the page gets the frame of its extent with the
// margin, widened to the page's proportions and centred, shown on the page's size. With
// fill_page, any drawing gets the frame that shows its ink box, centred, as large as the
// page's printable area holds it.
struct Frame {
    double x0 = 0;
    double y0 = 0;
    double width = 0;
    double height = 0;
    // The picture's size in millimetres: the frame's at full size, or the page's when the
    // drawing is scaled to fit it.
    double width_mm = 0;
    double height_mm = 0;
};

Frame picture_frame(const PictureOptions& options, const Extent& extent);

// Whether a label's character is set in the font for Japanese, as high as its cell and
// stretched to its width, in every format: a character beyond Latin (the kana, kanji,
// full-width forms and the Greek and Cyrillic of the two-byte set). Other characters are set
// in a sans-serif font, their cell's share of it high.
bool needs_japanese_font(std::string_view utf8);

// The format an output's name asks for: .pdf, .png or .svg (in any case); nullopt for any
// other name.
std::optional<PictureFormat> format_of_name(std::string_view name);

}  // namespace zmf::preview
