// PDF and PNG pictures through cairo.
#include "preview/cairo_writer.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "preview/colour_names.hpp"
#include "rdgl/jis_text.hpp"
#include "units/plotter_units.hpp"

namespace rdgl::preview {

namespace {

using zmf::units::kPlotterUnitsPerMm;
constexpr double kPointsPerMm = 72.0 / 25.4;

struct Rgb {
    double r, g, b;
};

// "#rgb", "#rrggbb" or an SVG colour name, as the options hold pens' colours; grey for
// anything else.
Rgb rgb_of(const std::string& colour) {
    std::optional<uint32_t> value = colour_value(colour);
    if (!value) {
        return {0.5, 0.5, 0.5};
    }
    return {((*value >> 16) & 0xff) / 255.0, ((*value >> 8) & 0xff) / 255.0,
            (*value & 0xff) / 255.0};
}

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

// Whether the text needs a font for Japanese: a character beyond Latin (the kana, kanji,
// full-width forms and the Greek and Cyrillic of the two-byte set).
bool needs_japanese_font(const std::string& utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0xcd;  // a lead byte of U+0340 and above
    });
}

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<zmf::ByteSink*>(closure);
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

CairoWriter::CairoWriter(const PictureOptions& options) : options_(options) {}

// Strokes of one pen and line type (or travel) go into one path while they join, as in the
// SVG; the picture is kept with the y axis down (y = -plotter y).
void CairoWriter::segment(int key, Point from, Point to) {
    extent_.include(to);
    std::optional<int> open = path_.key();
    PathRun::Start start = path_.add(key, from, to);
    if (start == PathRun::Start::new_path && open) {
        steps_.push_back({Step::Kind::stroke, *open, 0, 0});
    }
    if (start != PathRun::Start::line) {
        extent_.include(from);
        steps_.push_back({Step::Kind::move, 0, from.x, -from.y});
    }
    steps_.push_back({Step::Kind::line, 0, to.x, -to.y});
}

void CairoWriter::close_path() {
    if (path_.key()) {
        steps_.push_back({Step::Kind::stroke, *path_.key(), 0, 0});
        path_.close();
    }
}

void CairoWriter::stroke(int pen, int line_type, Point from, Point to) {
    segment(stroke_key(pen, line_type), from, to);
}

void CairoWriter::travel(Point from, Point to) {
    if (options_.show_travel) {
        segment(kTravelKey, from, to);
    }
}

void CairoWriter::character(int pen, Point at, const std::string& utf8, double width, double height,
                            double direction_deg, double slant) {
    close_path();
    extent_.include(at);
    extent_.include({at.x + width, at.y + height});
    steps_.push_back({Step::Kind::character, static_cast<int>(characters_.size()), 0, 0});
    characters_.push_back({pen, at, well_formed(utf8), width, height, direction_deg, slant});
}

void CairoWriter::set_style(cairo_t* cr, int key) const {
    if (key == kTravelKey) {
        cairo_set_source_rgb(cr, 160 / 255.0, 160 / 255.0, 160 / 255.0);
        cairo_set_line_width(cr, 2);
        const double dashes[] = {16, 16};
        cairo_set_dash(cr, dashes, 2, 0);
        return;
    }
    const PenStyle& style = pen_style(options_, pen_of_key(key));
    Rgb colour = rgb_of(style.color);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr, style.width_mm * kPlotterUnitsPerMm);
    std::span<const double> dashes = dash_lengths(line_type_of_key(key));
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
}

// A label's character as the SVG sets it: a sans-serif glyph with its baseline at `at`, as
// high as the character cell's share of the height, stretched to the cell's width, turned
// to the direction and leant by the slant.
void CairoWriter::draw_character(cairo_t* cr, const Character& c) const {
    double size = std::fabs(c.height) / zmf::units::kCharacterShare;
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(c.at.x) || !std::isfinite(c.at.y) ||
        !std::isfinite(c.direction_deg) || !std::isfinite(c.slant) || !std::isfinite(c.width)) {
        return;
    }
    cairo_save(cr);
    Rgb colour = rgb_of(pen_style(options_, c.pen).color);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_set_font_size(cr, size);
    cairo_translate(cr, c.at.x, -c.at.y);
    cairo_rotate(cr, -c.direction_deg * std::numbers::pi / 180.0);
    cairo_matrix_t lean;
    cairo_matrix_init(&lean, 1, 0, -c.slant, 1, 0, 0);
    cairo_transform(cr, &lean);
    if (needs_japanese_font(c.text)) {
        const std::optional<std::string>& family = japanese_font_family();
        if (!family) {
            // No font to draw it: a box of the character's cell, in the pen's width.
            cairo_rectangle(cr, 0, 0, c.width, -c.height);
            cairo_set_line_width(cr, pen_style(options_, c.pen).width_mm * kPlotterUnitsPerMm);
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_stroke(cr);
            cairo_restore(cr);
            return;
        }
        // A kanji fills its em square: as high as the character, stretched to its width.
        cairo_select_font_face(cr, family->c_str(), CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, std::fabs(c.height));
    }
    cairo_text_extents_t extents;
    cairo_text_extents(cr, c.text.c_str(), &extents);
    if (c.width > 0 && extents.x_advance > 0) {
        cairo_scale(cr, c.width / extents.x_advance, 1);
    }
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, c.text.c_str());
    cairo_restore(cr);
}

void CairoWriter::draw(cairo_t* cr) const {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const Step& step : steps_) {
        switch (step.kind) {
            case Step::Kind::move:
                cairo_move_to(cr, step.x, step.y);
                break;
            case Step::Kind::line:
                cairo_line_to(cr, step.x, step.y);
                break;
            case Step::Kind::stroke:
                set_style(cr, step.key);
                cairo_stroke(cr);
                break;
            case Step::Kind::character:
                draw_character(cr, characters_[static_cast<std::size_t>(step.key)]);
                break;
        }
    }
}

std::string CairoWriter::finish(PictureFormat format, const RenderOptions& render,
                                zmf::ByteSink& out) {
    close_path();
    Frame frame = picture_frame(options_, extent_);
    double width_mm = frame.width_mm;
    double height_mm = frame.height_mm;
    cairo_surface_t* surface = nullptr;
    double scale_x = 0;
    double scale_y = 0;
    if (format == PictureFormat::pdf) {
        surface = cairo_pdf_surface_create_for_stream(write_to_sink, &out, width_mm * kPointsPerMm,
                                                      height_mm * kPointsPerMm);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, render.title.c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, render.creator.c_str());
        // The frame onto the page: at full size, or scaled down where the drawing is fitted.
        scale_x = width_mm * kPointsPerMm / frame.width;
        scale_y = height_mm * kPointsPerMm / frame.height;
    } else {
        double pixels_x = std::round(width_mm / 25.4 * render.dpi);
        double pixels_y = std::round(height_mm / 25.4 * render.dpi);
        if (!(pixels_x <= kLargestPngSide && pixels_y <= kLargestPngSide)) {
            return "the picture would be larger than " + std::to_string(kLargestPngSide) +
                   " pixels a side at " + std::to_string(render.dpi) + " dpi";
        }
        int w = std::max(1, static_cast<int>(pixels_x));
        int h = std::max(1, static_cast<int>(pixels_y));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        scale_x = w / frame.width;
        scale_y = h / frame.height;
    }
    cairo_t* page = cairo_create(surface);
    cairo_scale(page, scale_x, scale_y);
    cairo_translate(page, -frame.x0, -frame.y0);
    if (!(format == PictureFormat::png && render.transparent)) {
        cairo_set_source_rgb(page, 1, 1, 1);
        cairo_rectangle(page, frame.x0, frame.y0, frame.width, frame.height);
        cairo_fill(page);
    }
    draw(page);
    cairo_status_t status = cairo_status(page);
    cairo_destroy(page);
    if (status == CAIRO_STATUS_SUCCESS && format == PictureFormat::png) {
        status = cairo_surface_write_to_png_stream(surface, write_to_sink, &out);
    }
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

}  // namespace rdgl::preview
