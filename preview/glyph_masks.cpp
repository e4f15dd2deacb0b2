// Stroke-font characters painted from images made once (see glyph_masks.hpp).
#include "preview/glyph_masks.hpp"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zmf::preview {

namespace {

// Beyond this many pixels from the page's corner a character is left to cairo, which clips
// it: no image is made for where no page reaches, and the pixel numbers stay ints.
constexpr double kFarthestPixel = 1e6;

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
}

// cairo's image surface's pixels as pixman takes them (the same memory).
pixman_image_t* pixels_of(cairo_surface_t* surface, pixman_format_code_t format) {
    cairo_surface_flush(surface);
    return pixman_image_create_bits(
        format, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
        cairo_image_surface_get_stride(surface));
}

}  // namespace

std::size_t GlyphMasks::KeyHash::operator()(const Key& key) const {
    std::size_t seed = std::hash<const rdgl::Glyph*>()(key.glyph);
    for (double value : {key.width, key.height, key.direction_deg, key.slant, key.line_width}) {
        mix(seed, std::hash<double>()(value));
    }
    mix(seed, static_cast<std::size_t>(key.phase_x * kPhases + key.phase_y));
    return seed;
}

GlyphMasks::GlyphMasks(cairo_surface_t* page, const double (&matrix)[6], int antialias)
    : page_(page), antialias_(antialias) {
    std::copy(std::begin(matrix), std::end(matrix), matrix_);
    page_image_ = pixels_of(page_, PIXMAN_a8r8g8b8);
}

GlyphMasks::~GlyphMasks() {
    for (Sheet& sheet : sheets_) {
        pixman_image_unref(sheet.image);
        cairo_destroy(sheet.cr);
        cairo_surface_destroy(sheet.surface);
    }
    if (colour_image_ != nullptr) {
        pixman_image_unref(colour_image_);
    }
    if (page_image_ != nullptr) {
        pixman_image_unref(page_image_);
    }
}

void GlyphMasks::hand_back() {
    if (page_taken_) {
        cairo_surface_mark_dirty(page_);
        page_taken_ = false;
    }
}

bool GlyphMasks::paint(const rdgl::PlacedGlyph& placed, const GlyphStrokeStyle& style,
                       uint32_t colour) {
    if (placed.points.empty()) {
        return true;  // a character without strokes, as the space
    }
    if (page_image_ == nullptr) {
        return false;
    }
    // The origin's pixel, and where it falls within it in halves.
    double device_x = matrix_[0] * placed.origin.x - matrix_[2] * placed.origin.y + matrix_[4];
    double device_y = matrix_[1] * placed.origin.x - matrix_[3] * placed.origin.y + matrix_[5];
    for (double value : {device_x, device_y, placed.width, placed.height, placed.direction_deg,
                         placed.slant, style.line_width}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    if (std::fabs(device_x) > kFarthestPixel || std::fabs(device_y) > kFarthestPixel) {
        return false;
    }
    // The pixel a coordinate falls in, and where within it to the nearest phase (the last
    // one rounding up to the next pixel's first).
    auto split = [](double device, double& pixel) {
        pixel = std::floor(device);
        auto phase = static_cast<int>(std::lround((device - pixel) * kPhases));
        if (phase == kPhases) {
            phase = 0;
            pixel += 1;
        }
        return phase;
    };
    double pixel_x = 0, pixel_y = 0;
    int phase_x = split(device_x, pixel_x);
    int phase_y = split(device_y, pixel_y);
    Key key{placed.glyph, placed.width,     placed.height, placed.direction_deg,
            placed.slant, style.line_width, phase_x,       phase_y};
    auto found = masks_.find(key);
    if (found == masks_.end()) {
        Mask mask;
        if (masks_.size() >= kMostMasks) {
            start_again();
        }
        bool made = !broken_ && make(placed, style, phase_x, phase_y, mask);
        if (!made && full_ && !broken_) {
            start_again();
            made = make(placed, style, phase_x, phase_y, mask);
        }
        if (!made) {
            return false;
        }
        if (mask.sheet < 0 && ++large_ > kMostLarge) {
            return false;
        }
        found = masks_.emplace(key, mask).first;
    }
    const Mask& mask = found->second;
    if (mask.sheet < 0) {
        return false;
    }
    if (colour_image_ == nullptr || colour != colour_) {
        if (colour_image_ != nullptr) {
            pixman_image_unref(colour_image_);
        }
        // 8-bit channels to pixman's 16 as cairo gives them (v / 255 x 65535 = v x 257).
        pixman_color_t wide{static_cast<uint16_t>(((colour >> 16) & 0xff) * 257),
                            static_cast<uint16_t>(((colour >> 8) & 0xff) * 257),
                            static_cast<uint16_t>((colour & 0xff) * 257),
                            static_cast<uint16_t>(((colour >> 24) & 0xff) * 257)};
        colour_image_ = pixman_image_create_solid_fill(&wide);
        colour_ = colour;
        if (colour_image_ == nullptr) {
            return false;
        }
    }
    if (!page_taken_) {
        cairo_surface_flush(page_);
        page_taken_ = true;
    }
    pixman_image_composite32(PIXMAN_OP_OVER, colour_image_,
                             sheets_[static_cast<std::size_t>(mask.sheet)].image, page_image_, 0, 0,
                             mask.x, mask.y, static_cast<int>(pixel_x) - mask.origin_x,
                             static_cast<int>(pixel_y) - mask.origin_y, mask.width, mask.height);
    return true;
}

void GlyphMasks::start_again() {
    masks_.clear();
    large_ = 0;
    for (Sheet& sheet : sheets_) {
        cairo_save(sheet.cr);
        cairo_set_operator(sheet.cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(sheet.cr);
        cairo_restore(sheet.cr);
        cairo_surface_flush(sheet.surface);
    }
    sheet_ = 0;
    shelf_x_ = shelf_y_ = shelf_height_ = 0;
    full_ = false;
}

// A place for an image of the size: on the current shelf of the sheet being filled, on a
// new shelf below it, or on the next sheet (made where there is none yet). False once the
// sheets are full.
bool GlyphMasks::place(int width, int height, Mask& mask) {
    if (!sheets_.empty() && shelf_x_ + width > kSheetSide) {
        shelf_x_ = 0;
        shelf_y_ += shelf_height_;
        shelf_height_ = 0;
    }
    if (!sheets_.empty() && shelf_y_ + height > kSheetSide) {
        if (sheet_ + 1 == kSheets) {
            full_ = true;
            return false;
        }
        ++sheet_;
        shelf_x_ = shelf_y_ = shelf_height_ = 0;
    }
    if (sheet_ == sheets_.size()) {
        Sheet sheet;
        sheet.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSheetSide, kSheetSide);
        sheet.cr = cairo_create(sheet.surface);
        sheet.image = cairo_surface_status(sheet.surface) == CAIRO_STATUS_SUCCESS
                          ? pixels_of(sheet.surface, PIXMAN_a8)
                          : nullptr;
        if (sheet.image == nullptr) {
            cairo_destroy(sheet.cr);
            cairo_surface_destroy(sheet.surface);
            broken_ = true;
            return false;
        }
        sheets_.push_back(sheet);
    }
    mask.sheet = static_cast<int>(sheet_);
    mask.x = shelf_x_;
    mask.y = shelf_y_;
    mask.width = width;
    mask.height = height;
    shelf_x_ += width;
    shelf_height_ = std::max(shelf_height_, height);
    return true;
}

// The glyph's strokes about its origin, as the page strokes them, under the page's matrix
// without its offset: the origin at its pixel and half within the image, with room for the
// pen's width and a pixel of smoothing all round. False where the sheets are full; a mask of
// no sheet where the character is too large to keep.
bool GlyphMasks::make(const rdgl::PlacedGlyph& placed, const GlyphStrokeStyle& style, int phase_x,
                      int phase_y, Mask& mask) {
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (rdgl::Point p : placed.points) {
        double u = p.x - placed.origin.x;
        double v = placed.origin.y - p.y;
        double x = matrix_[0] * u + matrix_[2] * v;
        double y = matrix_[1] * u + matrix_[3] * v;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    // A square end reaches half the width out along the line and as far across: at most
    // 0.71 of the width from the line's end, in the most the matrix stretches.
    double stretch =
        std::max(std::hypot(matrix_[0], matrix_[1]), std::hypot(matrix_[2], matrix_[3]));
    double room = 0.75 * style.line_width * stretch + 2;
    double left = std::floor(min_x - room);
    double top = std::floor(min_y - room);
    double width = std::ceil(max_x + room) - left + 1;
    double height = std::ceil(max_y + room) - top + 1;
    if (!(width <= kLargestSide && height <= kLargestSide)) {
        mask = Mask{};
        return true;
    }
    if (!place(static_cast<int>(width), static_cast<int>(height), mask)) {
        return false;
    }
    mask.origin_x = static_cast<int>(-left);
    mask.origin_y = static_cast<int>(-top);
    cairo_t* cr = sheets_[static_cast<std::size_t>(mask.sheet)].cr;
    cairo_save(cr);
    cairo_rectangle(cr, mask.x, mask.y, mask.width, mask.height);
    cairo_clip(cr);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, matrix_[0], matrix_[1], matrix_[2], matrix_[3],
                      mask.x + mask.origin_x + static_cast<double>(phase_x) / kPhases,
                      mask.y + mask.origin_y + static_cast<double>(phase_y) / kPhases);
    cairo_set_matrix(cr, &matrix);
    cairo_set_antialias(cr, static_cast<cairo_antialias_t>(antialias_));
    cairo_set_line_width(cr, style.line_width);
    cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(style.cap));
    cairo_set_line_join(cr, static_cast<cairo_line_join_t>(style.join));
    std::size_t begin = 0;
    for (std::size_t end : placed.stroke_ends) {
        for (std::size_t i = begin; i < end; ++i) {
            double u = placed.points[i].x - placed.origin.x;
            double v = placed.origin.y - placed.points[i].y;
            if (i == begin) {
                cairo_move_to(cr, u, v);
            } else {
                cairo_line_to(cr, u, v);
            }
        }
        begin = end;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_surface_flush(sheets_[static_cast<std::size_t>(mask.sheet)].surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        broken_ = true;  // cairo has failed on the sheet: nothing more is drawn on it
        return false;
    }
    return true;
}

}  // namespace zmf::preview
