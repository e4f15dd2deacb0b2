// librsvg's reading and drawing of a document, and cairo's SVG surface.
#include "svg/document.hpp"

#include <cairo-svg.h>
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <utility>

#include "svg/placing.hpp"

namespace zmf::svg {

namespace {

// At 96 pixels to the inch a pixel is 25.4 / 96, about 0.2646 mm. The sizes read and the scale
// drawn at both use this figure, so they must change together.
constexpr double kPixelsPerInch = 96;
constexpr double kMmPerPixel = 25.4 / kPixelsPerInch;

// A length with an absolute unit in millimetres; nothing for a relative one.
std::optional<double> absolute_mm(const RsvgLength& length) {
    // A point is 1/72 inch and a pica 1/6 inch. Percentages and font-relative units need a context
    // that is not known here, so they give nothing and read() works them out another way.
    switch (length.unit) {
        case RSVG_UNIT_PX:
            return length.length * kMmPerPixel;
        case RSVG_UNIT_IN:
            return length.length * 25.4;
        case RSVG_UNIT_CM:
            return length.length * 10;
        case RSVG_UNIT_MM:
            return length.length;
        case RSVG_UNIT_PT:
            return length.length * 25.4 / 72;
        case RSVG_UNIT_PC:
            return length.length * 25.4 / 6;
        default:
            return std::nullopt;
    }
}

// Takes ownership of the error: the text is copied before the error is freed, so the caller must
// not use the pointer afterwards.
std::string message_of(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
    if (error != nullptr) {
        g_error_free(error);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// What cairo's C callback is given through its closure pointer. It only points to the caller's
// function, so both must outlive the surface; the failure is kept here because cairo can carry
// back no more than a status.
struct Writing {
    const std::function<zmf::io::Status(std::string_view)>* bytes;
    zmf::io::Status failure;
};

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
    Writing& writing = *static_cast<Writing*>(closure);
    // After a failure the consumer is not called again, so the first failure is the one that
    // draw() returns.
    if (!writing.failure.ok()) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    // An empty view means the end of the bytes to the consumer, and draw() sends it itself, so an
    // empty write must not be passed on.
    if (length == 0) {
        return CAIRO_STATUS_SUCCESS;
    }
    writing.failure =
        (*writing.bytes)(std::string_view(reinterpret_cast<const char*>(data), length));
    return writing.failure.ok() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Owns one reference to librsvg's handle. It is defined here so that the header needs nothing of
// librsvg.
struct Document::Handle {
    RsvgHandle* rsvg = nullptr;
    ~Handle() {
        if (rsvg != nullptr) {
            g_object_unref(rsvg);
        }
    }
};

// These are defaulted here and not in the header because the unique_ptr can destroy a Handle only
// where the type is complete.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

zmf::io::Result<Document> Document::read(std::string_view bytes, const std::string& base_file) {
    Document document;
    document.handle_ = std::make_unique<Handle>();
    // The stream does not copy the bytes. Loading is synchronous, so they need to last only until
    // the call below returns.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    // librsvg resolves references against the base file and loads only what lies in its
    // folder or below.
    GFile* base = base_file.empty() ? nullptr : g_file_new_for_path(base_file.c_str());
    GError* error = nullptr;
    document.handle_->rsvg = rsvg_handle_new_from_stream_sync(
        stream, base, RSVG_HANDLE_FLAG_KEEP_IMAGE_DATA, nullptr, &error);
    // Both references are dropped before the result is looked at, so that a failed load releases
    // them too.
    g_object_unref(stream);
    if (base != nullptr) {
        g_object_unref(base);
    }
    if (document.handle_->rsvg == nullptr) {
        return zmf::io::Status::failure(message_of(error));
    }
    RsvgHandle* rsvg = document.handle_->rsvg;
    rsvg_handle_set_dpi(rsvg, kPixelsPerInch);

    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(rsvg, &has_width, &width, &has_height, &height,
                                         &has_viewbox, &viewbox);
    std::optional<double> given_w = has_width ? absolute_mm(width) : std::nullopt;
    std::optional<double> given_h = has_height ? absolute_mm(height) : std::nullopt;
    double w = given_w.value_or(0);
    double h = given_h.value_or(0);
    double pixels_w = 0, pixels_h = 0;
    // Percentages are kept out of this branch: they have no size of their own and go on to the
    // viewBox.
    if ((!given_w || !given_h) && width.unit != RSVG_UNIT_PERCENT &&
        height.unit != RSVG_UNIT_PERCENT &&
        rsvg_handle_get_intrinsic_size_in_pixels(rsvg, &pixels_w, &pixels_h)) {
        // em and ex, by the document's font size.
        w = given_w ? w : pixels_w * kMmPerPixel;
        h = given_h ? h : pixels_h * kMmPerPixel;
    } else if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
        // The viewBox lends its proportions to a missing side: a width of 100 mm with a viewBox of
        // 200 by 50 has an aspect of 0.25 and so a height of 25 mm. With both sides given, none of
        // the three cases applies.
        double aspect = viewbox.height / viewbox.width;
        if (given_w && !given_h) {
            h = w * aspect;
        } else if (given_h && !given_w) {
            w = h / aspect;
        } else if (!given_w && !given_h) {
            // With neither side known, a viewBox unit counts as a pixel: 96 of them come to 25.4
            // mm.
            w = viewbox.width * kMmPerPixel;
            h = viewbox.height * kMmPerPixel;
        }
    }
    if (!(w > 0 && h > 0)) {
        // No size at all: the drawing's extent from its origin, in pixels.
        RsvgRectangle ink{}, logical{};
        if (!rsvg_handle_get_geometry_for_element(rsvg, nullptr, &ink, &logical, &error)) {
            return zmf::io::Status::failure(message_of(error));
        }
        // The part left of or above the origin does not count: ink from -10 that is 60 pixels wide
        // gives 50. Ink wholly on that side gives 0, which the check below refuses.
        w = std::fmax(0, ink.x + ink.width) * kMmPerPixel;
        h = std::fmax(0, ink.y + ink.height) * kMmPerPixel;
        document.size_.from_extent = true;
    }
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= 1e6 && h <= 1e6)) {
        return zmf::io::Status::failure("its size, " + std::to_string(w) + " by " +
                                        std::to_string(h) +
                                        " mm, is none that can be drawn (above 0, up to 1 km)");
    }
    document.size_.width_mm = w;
    document.size_.height_mm = h;
    return document;
}

zmf::io::Status Document::draw(const std::function<zmf::io::Status(std::string_view)>& bytes) {
    // handle_ is empty once draw() has run, and in a document that was moved from.
    if (!handle_ || handle_->rsvg == nullptr) {
        return zmf::io::Status::failure("the document is drawn only once");
    }
    // Cairo may write as late as cairo_surface_finish(), so this must live until the surface is
    // finished.
    Writing writing{&bytes, zmf::io::Status()};
    double units_w = size_.width_mm * kUnitsPerMm;
    double units_h = size_.height_mm * kUnitsPerMm;
    cairo_surface_t* surface =
        cairo_svg_surface_create_for_stream(&write_bytes, &writing, units_w, units_h);
    cairo_t* cr = cairo_create(surface);
    // The document is laid out in pixels (96 to the inch), each pixel kUnitsPerMm times its
    // millimetres of the surface's units.
    double scale = kUnitsPerMm * kMmPerPixel;
    cairo_scale(cr, scale, scale);
    RsvgRectangle viewport{0, 0, size_.width_mm / kMmPerPixel, size_.height_mm / kMmPerPixel};
    GError* error = nullptr;
    bool drawn = rsvg_handle_render_document(handle_->rsvg, cr, &viewport, &error);
    std::string why = drawn ? "" : message_of(error);
    cairo_destroy(cr);
    // The tree is no longer needed while cairo writes the surface out.
    handle_.reset();
    // Finishing writes out what cairo still holds, through write_bytes(). Only after it are the
    // status and writing.failure final, and the status must be read before the surface is
    // destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The consumer's own failure goes first, since cairo would report it merely as a write error.
    if (!writing.failure.ok()) {
        return writing.failure;
    }
    if (!drawn) {
        return zmf::io::Status::failure("librsvg cannot draw it: " + why);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        return zmf::io::Status::failure(std::string("cairo cannot draw it: ") +
                                        cairo_status_to_string(status));
    }
    // The reader is told that the bytes are all there.
    return bytes(std::string_view());
}

}  // namespace zmf::svg
