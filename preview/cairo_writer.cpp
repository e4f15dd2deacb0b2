// PDF and PNG pictures through cairo.
#include "preview/cairo_writer.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "preview/colour_names.hpp"
#include "rdgl/jis_text.hpp"
#include "units/plotter_units.hpp"

namespace zmf::preview {

// The text with every byte that does not belong to well-formed UTF-8 as '?': cairo refuses
// malformed text, and a refusal would end the whole drawing.
std::string well_formed(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = rdgl::utf8_character_length(text, i);
        if (length > 0 && text[i] != '\0') {
            out.append(text, i, length);
            i += length;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

Rgb rgb_of(const std::string& colour) {
    std::optional<uint32_t> value = colour_value(colour);
    if (!value) {
        return {0.5, 0.5, 0.5};
    }
    return {((*value >> 16) & 0xff) / 255.0, ((*value >> 8) & 0xff) / 255.0,
            (*value & 0xff) / 255.0};
}

namespace {

using zmf::units::kPlotterUnitsPerMm;
// The widest pen, in a PNG's pixels, drawn with square ends and bevelled corners.
constexpr double kRoundPixels = 2.5;

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<zmf::io::ByteSink*>(closure);
    return out->write(std::string_view(reinterpret_cast<const char*>(data), length))
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

const std::optional<std::string>& japanese_font_family() {
    static const std::optional<std::string> family = []() -> std::optional<std::string> {
        std::optional<std::string> found;
        FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
        if (wanted == nullptr) {
            return found;
        }
        FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, wanted, &result);
        FcChar8* name = nullptr;
        FcCharSet* characters = nullptr;
        // A font that has a common kanji (U+58F2) is one for Japanese, not a fallback.
        if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &characters) == FcResultMatch &&
            FcCharSetHasChar(characters, 0x58f2)) {
            found = reinterpret_cast<const char*>(name);
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        FcPatternDestroy(wanted);
        return found;
    }();
    return family;
}

void release_cairo_font_caches() {
    cairo_debug_reset_static_data();
    FcFini();
}

void ExtentSink::begin_path(int, rdgl::Point from) {
    extent_.include(from);
}

void ExtentSink::move_to(rdgl::Point from) {
    extent_.include(from);
}

void ExtentSink::line_to(rdgl::Point to) {
    extent_.include(to);
}

void ExtentSink::character(int, rdgl::Point at, const std::string&, double width, double height,
                           double, double) {
    extent_.include(at);
    extent_.include({at.x + width, at.y + height});
}

namespace {

// A PNG's size in pixels for the frame, not yet checked against the largest side.
std::pair<double, double> png_pixels(const Frame& frame, const RenderOptions& render) {
    return {std::round(frame.width_mm / 25.4 * render.dpi),
            std::round(frame.height_mm / 25.4 * render.dpi)};
}

}  // namespace

// A label's character as the SVG sets it: a sans-serif glyph with its baseline at `at`, as
// high as the character cell's share of the height, stretched to the cell's width, turned
// to the direction and leant by the slant.
CharacterShape begin_character(cairo_t* cr, rdgl::Point at, const std::string& text, double width,
                               double height, double direction_deg, double slant) {
    double size = std::fabs(height) / zmf::units::kCharacterShare;
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(at.x) || !std::isfinite(at.y) ||
        !std::isfinite(direction_deg) || !std::isfinite(slant) || !std::isfinite(width)) {
        return CharacterShape::nothing;
    }
    cairo_save(cr);
    cairo_set_font_size(cr, size);
    cairo_translate(cr, at.x, -at.y);
    cairo_rotate(cr, -direction_deg * std::numbers::pi / 180.0);
    cairo_matrix_t lean;
    cairo_matrix_init(&lean, 1, 0, -slant, 1, 0, 0);
    cairo_transform(cr, &lean);
    if (needs_japanese_font(text)) {
        const std::optional<std::string>& family = japanese_font_family();
        if (!family) {
            // No font to draw it: a box of the character's cell, in the pen's width.
            cairo_rectangle(cr, 0, 0, width, -height);
            return CharacterShape::box;
        }
        // A kanji fills its em square: as high as the character, stretched to its width.
        cairo_select_font_face(cr, family->c_str(), CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, std::fabs(height));
    }
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    if (width > 0 && extents.x_advance > 0) {
        cairo_scale(cr, width / extents.x_advance, 1);
    }
    cairo_move_to(cr, 0, 0);
    return CharacterShape::glyph;
}

namespace {

// The character drawn: set from the font's glyph images, or, outlined, filled as a path,
// exactly where it is (cairo sets text from glyph images it keeps, placed on whole pixels,
// which differ with the place where each was first made).
void draw_character(cairo_t* cr, const PictureOptions& options, int pen, rdgl::Point at,
                    const std::string& text, double width, double height, double direction_deg,
                    double slant, bool outlined) {
    Rgb colour = rgb_of(pen_style(options, pen).color);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    switch (begin_character(cr, at, text, width, height, direction_deg, slant)) {
        case CharacterShape::nothing:
            return;
        case CharacterShape::box:
            cairo_set_line_width(cr, pen_style(options, pen).width_mm * kPlotterUnitsPerMm);
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_stroke(cr);
            break;
        case CharacterShape::glyph:
            if (outlined) {
                cairo_text_path(cr, text.c_str());
                cairo_fill(cr);
            } else {
                cairo_show_text(cr, text.c_str());
            }
            break;
    }
    cairo_restore(cr);
}

}  // namespace

zmf::io::Status picture_can_be_made(const PictureOptions& options, PictureFormat format,
                                    const RenderOptions& render, const Extent& extent) {
    if (format != PictureFormat::png) {
        return {};
    }
    auto [pixels_x, pixels_y] = png_pixels(picture_frame(options, extent), render);
    if (pixels_x <= kLargestPngSide && pixels_y <= kLargestPngSide) {
        return {};
    }
    return zmf::io::Status::failure("the picture would be larger than " +
                                    std::to_string(kLargestPngSide) + " pixels a side at " +
                                    std::to_string(render.dpi) + " dpi");
}

CairoWriter::CairoWriter(const PictureOptions& options) : PageWriter(options) {}

CairoWriter::~CairoWriter() {
    glyph_masks_.reset();  // its pixels are the page's
    if (cr_ != nullptr) {
        cairo_destroy(cr_);
    }
    if (surface_ != nullptr) {
        cairo_surface_destroy(surface_);
    }
}

void CairoWriter::begin(const RenderOptions& render, const Extent& extent, zmf::io::ByteSink& out) {
    out_ = &out;
    Frame frame = picture_frame(options_, extent);
    auto [pixels_x, pixels_y] = png_pixels(frame, render);
    int w = std::max(1, static_cast<int>(std::min<double>(pixels_x, kLargestPngSide)));
    int h = std::max(1, static_cast<int>(std::min<double>(pixels_y, kLargestPngSide)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    double scale_x = w / frame.width;
    double scale_y = h / frame.height;
    pixels_per_unit_ = std::min(scale_x, scale_y);
    cr_ = cairo_create(surface_);
    // cairo's quicker smoothing of edges: at a pen's width of a pixel or two it looks
    // the same, and a PNG of a fill-heavy chart takes half the time.
    cairo_set_antialias(cr_, render.antialias ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_NONE);
    round_always_ = !render.antialias;
    if (!render.antialias) {
        cairo_font_options_t* font = cairo_font_options_create();
        cairo_font_options_set_antialias(font, CAIRO_ANTIALIAS_NONE);
        cairo_set_font_options(cr_, font);
        cairo_font_options_destroy(font);
    }
    cairo_scale(cr_, scale_x, scale_y);
    cairo_translate(cr_, -frame.x0, -frame.y0);
    if (!render.transparent) {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_rectangle(cr_, frame.x0, frame.y0, frame.width, frame.height);
        cairo_fill(cr_);
    }
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    const double page_matrix[6] = {matrix.xx, matrix.yx, matrix.xy,
                                   matrix.yy, matrix.x0, matrix.y0};
    glyph_masks_ = std::make_unique<GlyphMasks>(surface_, page_matrix, cairo_get_antialias(cr_));
    if (!render.antialias) {
        pixel_strokes_ = std::make_unique<PixelStrokes>(surface_, page_matrix);
    }
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

// Strokes of one pen and line type (or travel) go into one path while they join, as in the
// SVG, stroked once the style changes; the picture has the y axis down (y = -plotter y).
//
// Without smoothing, each solid stroke's pixels are set on their own (pixel_strokes.hpp): a
// pixel is then its pen's wherever a stroke of the pen covers its centre, whichever way and
// in whichever order and company the strokes of one pen were drawn. A dashed line is stroked
// apart from every other, its dashes going on along its joined strokes.
void CairoWriter::segment(int key, rdgl::Point from, rdgl::Point to) {
    if (pixel_strokes_ && key != kTravelKey && line_type_of_key(key) == -1) {
        close_path();
        const PenStyle& style = pen_style(options_, pen_of_key(key));
        // Opaque, in the 8-bit channels rgb_of divides by 255 (its grey is 0x80 once cairo
        // has it).
        uint32_t colour = 0xff000000u | colour_value(style.color).value_or(0x808080);
        pixel_strokes_->stroke(from, to, style.width_mm * kPlotterUnitsPerMm, colour);
        return;
    }
    hand_back_page();
    PathWriter::segment(key, from, to);
}

void CairoWriter::begin_path(int, rdgl::Point from) {
    cairo_move_to(cr_, from.x, -from.y);
}

void CairoWriter::move_to(rdgl::Point from) {
    // Unsmoothed, a dashed line that does not go on from the last is a path of its own too.
    if (round_always_) {
        end_path(*path_.key());
    }
    cairo_move_to(cr_, from.x, -from.y);
}

void CairoWriter::line_to(rdgl::Point to) {
    cairo_line_to(cr_, to.x, -to.y);
}

void CairoWriter::end_path(int key) {
    set_style(key);
    cairo_stroke(cr_);
}

// A stroke-font character in a PNG without travel is painted from the image of its strokes
// (see glyph_masks.hpp), smoothed or not: the same character at the same place has the same
// pixels, whatever was drawn before it.
void CairoWriter::glyph(int pen, const rdgl::PlacedGlyph& placed) {
    if (options_.show_travel || pen <= 0) {
        rdgl::DrawingSink::glyph(pen, placed);
        return;
    }
    close_path();
    const PenStyle& style = pen_style(options_, pen);
    double width = style.width_mm * kPlotterUnitsPerMm;
    bool square = thin(width);
    GlyphStrokeStyle stroke_style{width, square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND,
                                  square ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND};
    // Opaque, in the 8-bit channels rgb_of divides by 255 (its grey is 0x80 once cairo has it).
    uint32_t colour = 0xff000000u | colour_value(style.color).value_or(0x808080);
    if (!glyph_masks_->paint(placed, stroke_style, colour)) {
        rdgl::DrawingSink::glyph(pen, placed);
    }
}

void CairoWriter::character(int pen, rdgl::Point at, const std::string& utf8, double width,
                            double height, double direction_deg, double slant) {
    hand_back_page();
    close_path();
    draw_character(cr_, options_, pen, at, well_formed(utf8), width, height, direction_deg, slant,
                   round_always_);
}

bool CairoWriter::thin(double width) const {
    return !round_always_ && pixels_per_unit_ > 0 && width * pixels_per_unit_ <= kRoundPixels;
}

void CairoWriter::set_style(int key) {
    if (key == kTravelKey) {
        cairo_set_source_rgb(cr_, 160 / 255.0, 160 / 255.0, 160 / 255.0);
        cairo_set_line_width(cr_, 2);
        const double dashes[] = {16, 16};
        cairo_set_dash(cr_, dashes, 2, 0);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        return;
    }
    const PenStyle& style = pen_style(options_, pen_of_key(key));
    Rgb colour = rgb_of(style.color);
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    double width = style.width_mm * kPlotterUnitsPerMm;
    cairo_set_line_width(cr_, width);
    // A pen's round ends and corners, except in a PNG where the pen is at most
    // kRoundPixels wide: there a round end is no more than a pixel across and looks as a
    // square one does, which cairo draws in a third less time (labels are mostly ends).
    bool square = thin(width);
    cairo_set_line_cap(cr_, square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, square ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND);
    std::span<const double> dashes = dash_lengths(line_type_of_key(key));
    cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
}

void CairoWriter::hand_back_page() {
    glyph_masks_->hand_back();
    if (pixel_strokes_) {
        pixel_strokes_->hand_back();
    }
}

zmf::io::Status CairoWriter::finish() {
    hand_back_page();
    glyph_masks_.reset();
    pixel_strokes_.reset();
    close_path();
    cairo_status_t status = cairo_status(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_write_to_png_stream(surface_, write_to_sink, out_);
    }
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface_);
    }
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return status == CAIRO_STATUS_SUCCESS
               ? zmf::io::Status()
               : zmf::io::Status::failure(cairo_status_to_string(status));
}

}  // namespace zmf::preview
