// The PDF picture of a plot, written as it is drawn.
//
// The file is PDF 1.4 with six objects: the catalogue, the page tree, the page (its size the
// frame's in points), the content stream (deflated at zlib's fastest level as it grows, its
// length an object of its own written after it), that length, and the document's
// information (title and creator). The content maps plotter units onto the page with one
// matrix, so that every point is written as the stream gave it; paths are joined as the SVG
// joins them, and each is stroked with its pen's colour, width and dashes, round at its ends
// and corners.
#include "preview/pdf_writer.hpp"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>

#include "preview/cairo_writer.hpp"
#include "units/plotter_units.hpp"

namespace zmf::preview {

namespace {

using zmf::units::kPlotterUnitsPerMm;
constexpr double kPointsPerMm = 72.0 / 25.4;
// The content stream is deflated in blocks of this many bytes.
constexpr std::size_t kContentBlock = 1 << 16;
constexpr int kContentsObject = 4;
constexpr int kLengthObject = 5;
constexpr int kInfoObject = 6;

// A PDF text string: printable ASCII as it is, with "(", ")" and "\\" escaped; any other
// characters in UTF-16BE with its byte order mark, in hex.
std::string pdf_text(const std::string& utf8) {
    std::string text = well_formed(utf8);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        std::string out = "(";
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        return out + ")";
    }
    std::string out = "<FEFF";
    auto hex = [&](unsigned unit) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", unit & 0xffff);
        out += digits;
    };
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        unsigned code = length == 1 ? c : c & (0x7f >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            code = (code << 6) |
                   (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
        }
        i += static_cast<std::size_t>(length);
        if (code >= 0x10000) {
            code -= 0x10000;
            hex(0xd800 + (code >> 10));
            hex(0xdc00 + (code & 0x3ff));
        } else {
            hex(code);
        }
    }
    return out + ">";
}

}  // namespace

PdfWriter::PdfWriter(const PictureOptions& options) : PageWriter(options) {}

PdfWriter::~PdfWriter() {
    if (zlib_open_) {
        deflateEnd(&zlib_);
    }
    if (scratch_ != nullptr) {
        cairo_destroy(scratch_);
    }
    if (scratch_surface_ != nullptr) {
        cairo_surface_destroy(scratch_surface_);
    }
}

void PdfWriter::file(std::string_view bytes) {
    if (!failed_ && !out_->write(bytes)) {
        failed_ = true;
    }
    written_ += bytes.size();
}

void PdfWriter::begin_object(int number) {
    offsets_.resize(
        static_cast<std::size_t>(std::max<int>(number, static_cast<int>(offsets_.size()))));
    offsets_[static_cast<std::size_t>(number - 1)] = written_;
    file(std::to_string(number) + " 0 obj\n");
}

namespace {

// A number of the page's matrix, to the last digit that tells it apart.
std::string exact(double v) {
    char text[400];
    auto [end, ec] = std::to_chars(text, text + sizeof text, std::isfinite(v) ? v : 0.0,
                                   std::chars_format::fixed);
    return ec == std::errc{} ? std::string(text, end) : std::string("0");
}

// A number as the content has it: whole numbers as they are, others to a thousandth (of a
// plotter unit, for a point).
std::string formatted(double v) {
    char text[64];
    char* end = text;
    if (!std::isfinite(v)) {
        v = 0;
    }
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        end = std::to_chars(text, text + sizeof text, static_cast<long long>(v)).ptr;
    } else {
        end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3).ptr;
        while (end > text && end[-1] == '0') {
            --end;
        }
        if (end > text && end[-1] == '.') {
            --end;
        }
    }
    return std::string(text, end);
}

}  // namespace

void PdfWriter::number(double v) {
    pending_ += formatted(v);
    pending_ += ' ';
}

void PdfWriter::point(rdgl::Point p) {
    number(p.x);
    number(p.y);
}

void PdfWriter::content(std::string_view text) {
    pending_ += text;
    if (pending_.size() >= kContentBlock) {
        deflate_content(Z_NO_FLUSH);
    }
}

void PdfWriter::deflate_content(int flush) {
    zlib_.next_in = reinterpret_cast<Bytef*>(pending_.data());
    zlib_.avail_in = static_cast<uInt>(pending_.size());
    int result = Z_OK;
    do {
        zlib_.next_out = deflated_.data();
        zlib_.avail_out = static_cast<uInt>(deflated_.size());
        result = deflate(&zlib_, flush);
        std::size_t produced = deflated_.size() - zlib_.avail_out;
        file(std::string_view(reinterpret_cast<const char*>(deflated_.data()), produced));
        content_length_ += produced;
    } while (result == Z_OK && (zlib_.avail_in > 0 || zlib_.avail_out == 0 ||
                                (flush == Z_FINISH && result != Z_STREAM_END)));
    if (result == Z_STREAM_ERROR) {
        failed_ = true;
        error_ = "the picture's content cannot be compressed";
    }
    pending_.clear();
}

void PdfWriter::begin(const RenderOptions& render, const Extent& extent, zmf::io::ByteSink& out) {
    out_ = &out;
    Frame frame = picture_frame(options_, extent);
    double width_pt = frame.width_mm * kPointsPerMm;
    double height_pt = frame.height_mm * kPointsPerMm;
    deflated_.resize(kContentBlock);
    zlib_open_ = deflateInit(&zlib_, Z_BEST_SPEED) == Z_OK;
    if (!zlib_open_) {
        failed_ = true;
        error_ = "the picture's content cannot be compressed";
    }
    file("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    begin_object(1);
    file("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin_object(2);
    file("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    begin_object(3);
    file("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + exact(width_pt) + " " + exact(height_pt) +
         "] /Contents 4 0 R /Resources << >> >>\nendobj\n");
    begin_object(kContentsObject);
    file("<< /Length 5 0 R /Filter /FlateDecode >>\nstream\n");
    // The white page, then plotter units onto it (y up, as the plotter has it).
    content("1 1 1 rg 0 0 " + exact(width_pt) + " " + exact(height_pt) + " re f\n");
    double scale_x = width_pt / frame.width;
    double scale_y = height_pt / frame.height;
    content(exact(scale_x) + " 0 0 " + exact(scale_y) + " " + exact(-frame.x0 * scale_x) + " " +
            exact(height_pt + frame.y0 * scale_y) + " cm\n1 J 1 j\n");
    // Labels set in a font: their outlines, as the other pictures have them.
    scratch_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    scratch_ = cairo_create(scratch_surface_);
    cairo_font_options_t* font = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(font, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(font, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(scratch_, font);
    cairo_font_options_destroy(font);
    cairo_select_font_face(scratch_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    title_ = render.title;
    creator_ = render.creator;
}

void PdfWriter::set_colour(const std::string& colour, bool fill) {
    std::string& current = fill ? fill_colour_ : stroke_colour_;
    if (current == colour) {
        return;
    }
    current = colour;
    Rgb rgb = rgb_of(colour);
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %.4g %.4g %s\n", rgb.r, rgb.g, rgb.b,
                  fill ? "rg" : "RG");
    content(text);
}

void PdfWriter::set_style(int key) {
    if (key == style_) {
        return;
    }
    style_ = key;
    double width = 2;
    std::span<const double> dashes;
    static constexpr double kTravelDashes[] = {16, 16};
    if (key == kTravelKey) {
        set_colour("#a0a0a0", false);
        dashes = kTravelDashes;
    } else {
        const PenStyle& style = pen_style(options_, pen_of_key(key));
        set_colour(style.color, false);
        width = style.width_mm * kPlotterUnitsPerMm;
        dashes = dash_lengths(line_type_of_key(key));
    }
    if (width != line_width_) {
        line_width_ = width;
        number(width);
        content("w\n");
    }
    content("[");
    for (double dash : dashes) {
        number(dash);
    }
    content("] 0 d\n");
}

// Strokes of one pen and line type (or travel) go into one path while they join, as in the
// SVG; the style is set before a path begins, as PDF has it.
void PdfWriter::begin_path(int key, rdgl::Point from) {
    set_style(key);
    move_to(from);
}

void PdfWriter::move_to(rdgl::Point from) {
    point(from);
    content("m\n");
}

void PdfWriter::line_to(rdgl::Point to) {
    point(to);
    content("l\n");
}

void PdfWriter::end_path(int) {
    content("S\n");
}

void PdfWriter::character(int pen, rdgl::Point at, const std::string& utf8, double width,
                          double height, double direction_deg, double slant) {
    close_path();
    std::string text = well_formed(utf8);
    // Made at the origin and moved to its place here: cairo gives no outline of a glyph far
    // from its small scratch image.
    CharacterShape shape =
        begin_character(scratch_, {0, 0}, text, width, height, direction_deg, slant);
    if (shape == CharacterShape::nothing) {
        return;
    }
    if (shape == CharacterShape::glyph) {
        cairo_text_path(scratch_, text.c_str());
    }
    cairo_restore(scratch_);
    cairo_path_t* path = cairo_copy_path(scratch_);
    cairo_new_path(scratch_);
    const PenStyle& style = pen_style(options_, pen);
    if (shape == CharacterShape::glyph) {
        set_colour(style.color, true);
    } else {
        set_colour(style.color, false);
        double pen_width = style.width_mm * kPlotterUnitsPerMm;
        if (pen_width != line_width_) {
            line_width_ = pen_width;
            number(pen_width);
            content("w\n");
        }
        content("[] 0 d\n");
        style_ = -2;
    }
    // The outline in the picture's space (y down), back in plotter units.
    for (int i = 0; path != nullptr && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* data = &path->data[i];
        auto at_point = [&](int k) {
            return rdgl::Point{at.x + data[k].point.x, at.y - data[k].point.y};
        };
        switch (data->header.type) {
            case CAIRO_PATH_MOVE_TO:
                point(at_point(1));
                content("m\n");
                break;
            case CAIRO_PATH_LINE_TO:
                point(at_point(1));
                content("l\n");
                break;
            case CAIRO_PATH_CURVE_TO:
                point(at_point(1));
                point(at_point(2));
                point(at_point(3));
                content("c\n");
                break;
            case CAIRO_PATH_CLOSE_PATH:
                content("h\n");
                break;
        }
    }
    cairo_path_destroy(path);
    content(shape == CharacterShape::glyph ? "f\n" : "S\n");
}

zmf::io::Status PdfWriter::finish() {
    close_path();
    if (zlib_open_) {
        deflate_content(Z_FINISH);
    }
    file("\nendstream\nendobj\n");
    begin_object(kLengthObject);
    file(std::to_string(content_length_) + "\nendobj\n");
    begin_object(kInfoObject);
    file("<< /Title " + pdf_text(title_) + " /Creator " + pdf_text(creator_) + " >>\nendobj\n");
    uint64_t xref = written_;
    file("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (uint64_t offset : offsets_) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offset));
        file(entry);
    }
    file("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    if (failed_) {
        return zmf::io::Status::failure(error_.empty() ? "the picture cannot be written" : error_);
    }
    return {};
}

}  // namespace zmf::preview
