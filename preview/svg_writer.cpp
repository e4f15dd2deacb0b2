// The SVG picture of a plot.
//
// Strokes of one pen and line type that follow each other share one path element, so that
// a fill of a thousand rings is one element and not a thousand. SVG's y axis points down, so
// every y is written negated and the view box is placed to match.
#include "preview/svg_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "io/temporary_file.hpp"
#include "units/plotter_units.hpp"

namespace zmf::preview {

namespace {

using zmf::units::kPlotterUnitsPerMm;

void escape_xml(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
}

// Appends v with at most two decimals and no trailing zeros; whole numbers, the common
// case, go straight through the integer formatter.
void append_number(std::string& out, double v) {
    char text[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        auto whole = std::to_chars(text, text + sizeof text, static_cast<long long>(v));
        out.append(text, whole.ptr);
        return;
    }
    if (!std::isfinite(v)) {
        out.push_back('0');
        return;
    }
    if (std::fabs(v) >= 1e15) {
        auto wide = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 17);
        out.append(text, wide.ptr);
        return;
    }
    double rounded = std::round(v * 100) / 100;
    if (rounded == 0) {
        rounded = 0;  // no "-0"
    }
    auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2);
    char* end = result.ptr;
    while (end[-1] == '0') {
        --end;
    }
    if (end[-1] == '.') {
        --end;
    }
    out.append(text, end);
}

// The hundredths of a plotter unit that append_number rounds v to, where they fit exactly.
std::optional<long long> hundredths(double v) {
    if (!(std::fabs(v) < 1e13)) {
        return std::nullopt;
    }
    // Half away from zero, as append_number's std::round: the fraction of a value below 2^52
    // is exact.
    double scaled = v * 100;
    auto whole = static_cast<long long>(scaled);
    double fraction = scaled - static_cast<double>(whole);
    if (fraction >= 0.5) {
        ++whole;
    } else if (fraction <= -0.5) {
        --whole;
    }
    return whole;
}

// Writes h hundredths as a decimal at out (no trailing zeros, no "-0"); returns the end.
char* put_hundredths(char* out, long long h) {
    if (h < 0) {
        *out++ = '-';
        h = -h;
    }
    auto units = static_cast<unsigned long long>(h / 100);
    if (units < 10) {
        *out++ = static_cast<char>('0' + units);
    } else {
        out = std::to_chars(out, out + 24, units).ptr;
    }
    int fraction = static_cast<int>(h % 100);
    if (fraction != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            *out++ = static_cast<char>('0' + fraction % 10);
        }
    }
    return out;
}

std::string number_text(double v) {
    std::string s;
    append_number(s, v);
    return s;
}

// A factor to four decimals, without trailing zeros, within 0.0001 and 10^9: a character's
// width to within a ten-thousandth of its height.
std::string factor_text(double v) {
    char digits[32];
    char* end = std::to_chars(digits, digits + sizeof digits, std::clamp(v, 0.0001, 1e9),
                              std::chars_format::fixed, 4)
                    .ptr;
    while (end[-1] == '0') {
        --end;
    }
    if (end[-1] == '.') {
        --end;
    }
    return std::string(digits, end);
}

}  // namespace

TempFileStore::TempFileStore(const std::string& folder) {
    int fd = zmf::io::make_unnamed_file(folder, ".rdgl2svg-body-", name_);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) {
        error_ = errno;
        close(fd);
    }
}

TempFileStore::~TempFileStore() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool TempFileStore::append(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) {
        return true;
    }
    error_ = errno != 0 ? errno : EIO;
    return false;
}

bool PictureFileStore::append(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) {
        return true;
    }
    error_ = errno != 0 ? errno : EIO;
    return false;
}

bool TempFileStore::copy_to(zmf::io::ByteSink& out) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    char block[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file_)) > 0) {
        if (!out.write(std::string_view(block, n))) {
            return false;
        }
    }
    if (std::ferror(file_)) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

SvgWriter::SvgWriter(const PictureOptions& options, BodyStore& body)
    : PathWriter(options), body_(body) {}

const PenStyle& SvgWriter::style(int pen) const {
    return pen_style(options_, pen);
}

void SvgWriter::put(std::string_view s) {
    if (used_ + s.size() > kBufferSize) {
        flush_body();
        if (s.size() > kBufferSize) {
            if (!failed_ && !body_.append(s)) {
                failed_ = true;
            }
            return;
        }
    }
    s.copy(buffer_.get() + used_, s.size());
    used_ += s.size();
}

void SvgWriter::put_number(double v) {
    std::string number;
    append_number(number, v);
    put(number);
}

void SvgWriter::flush_body() {
    if (!failed_ && used_ > 0 && !body_.append(std::string_view(buffer_.get(), used_))) {
        failed_ = true;
    }
    used_ = 0;
}

void SvgWriter::include(rdgl::Point p) {
    extent_.include(p);
}

void SvgWriter::end_path(int) {
    put("\"/>\n");
}

// Numbers in path data are separated by a blank, except before a minus sign or after a
// command letter.
void SvgWriter::put_separated(std::string_view number) {
    char last = used_ == 0 ? ' ' : buffer_[used_ - 1];
    if (number.front() != '-' && (std::isdigit(static_cast<unsigned char>(last)) || last == '.')) {
        put(" ");
    }
    put(number);
}

// Writes p as the next point of the path: as a step from the point before with the relative
// command (left out where the one before continues), or absolute where that is not known.
void SvgWriter::put_point(char absolute, char relative, rdgl::Point p) {
    std::optional<long long> hx = hundredths(p.x);
    std::optional<long long> hy = hundredths(-p.y);
    if (hx && hy && written_known_) {
        // Both steps at once, in place: a command letter or blank, two numbers of at most
        // 24 bytes each.
        if (used_ > kBufferSize) {
            flush_body();
        }
        char* text = buffer_.get() + used_;
        char* end = text;
        if (relative != 'l' || !relative_line_) {
            *end++ = relative;
        } else if (*hx - written_x_ >= 0) {
            *end++ = ' ';
        }
        end = put_hundredths(end, *hx - written_x_);
        if (*hy - written_y_ >= 0) {
            *end++ = ' ';
        }
        end = put_hundredths(end, *hy - written_y_);
        used_ += static_cast<std::size_t>(end - text);
        relative_line_ = true;
    } else {
        std::string number;
        put(std::string_view(&absolute, 1));
        append_number(number, p.x);
        put_separated(number);
        number.clear();
        append_number(number, -p.y);
        put_separated(number);
        relative_line_ = false;
    }
    written_known_ = hx && hy;
    if (written_known_) {
        written_x_ = *hx;
        written_y_ = *hy;
    }
}

void SvgWriter::begin_path(int key, rdgl::Point from) {
    include(from);
    put("<path ");
    put(path_attributes(key));
    put(" d=\"");
    written_known_ = false;
    put_point('M', 'M', from);
}

void SvgWriter::move_to(rdgl::Point from) {
    include(from);
    put_point('M', 'm', from);
}

void SvgWriter::line_to(rdgl::Point to) {
    include(to);
    put_point('L', 'l', to);
}

// The style of a path: travel, or a pen with a line type.
std::string SvgWriter::path_attributes(int key) const {
    if (key == kTravelKey) {
        return "class=\"travel\" stroke=\"#a0a0a0\" stroke-width=\"2\" "
               "stroke-dasharray=\"16 16\"";
    }
    const PenStyle& s = style(pen_of_key(key));
    std::string attributes = "stroke=\"" + s.color + "\" stroke-width=\"" +
                             number_text(s.width_mm * kPlotterUnitsPerMm) + "\"";
    std::span<const double> dash = dash_lengths(line_type_of_key(key));
    if (!dash.empty()) {
        attributes += " stroke-dasharray=\"";
        for (std::size_t i = 0; i < dash.size(); ++i) {
            if (i > 0) {
                attributes += ' ';
            }
            attributes += number_text(dash[i]);
        }
        attributes += "\"";
    }
    return attributes;
}

void SvgWriter::character(int pen, rdgl::Point at, const std::string& utf8, double width,
                          double height, double direction_deg, double slant) {
    close_path();
    include(at);
    include({at.x + width, at.y + height});
    std::string x = number_text(at.x);
    std::string y = number_text(-at.y);
    // A two-byte character fills its em square, as the PDF and PNG set it: as high as the
    // character, its advance (one em) stretched to the width, which the transform does so
    // that every viewer sets it alike. Another is its cell's share of the font high, its
    // advance the width.
    bool two_byte = needs_japanese_font(utf8);
    double size = two_byte ? std::fabs(height) : std::fabs(height) / zmf::units::kCharacterShare;
    double stretch = two_byte && width > 0 && size > 0 ? width / size : 1;
    std::string text =
        "<text x=\"" + x + "\" y=\"" + y + "\" font-size=\"" + number_text(size) + "\"";
    if (width > 0 && !two_byte) {
        text += " textLength=\"" + number_text(width) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    text += " fill=\"" + style(pen).color + "\"";
    double lean = std::atan(slant) * 180.0 / std::numbers::pi;
    if (direction_deg != 0 || slant != 0 || stretch != 1) {
        text += " transform=\"translate(" + x + " " + y + ")";
        if (direction_deg != 0 || slant != 0) {
            text +=
                " rotate(" + number_text(-direction_deg) + ") skewX(" + number_text(-lean) + ")";
        }
        if (stretch != 1) {
            text += " scale(" + factor_text(stretch) + " 1)";
        }
        text += " translate(" + number_text(-at.x) + " " + number_text(at.y) + ")\"";
    }
    text += ">";
    escape_xml(text, utf8);
    text += "</text>\n";
    put(text);
}

bool SvgWriter::end_body() {
    close_path();
    flush_body();
    return !failed_;
}

bool SvgWriter::finish(zmf::io::ByteSink& out) {
    return end_body() && out.write(head()) && body_.copy_to(out) && out.write(kTail);
}

std::string SvgWriter::head() const {
    Frame frame = picture_frame(options_, extent_);
    double x0 = frame.x0, y0 = frame.y0, w = frame.width, h = frame.height;
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    head += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number_text(frame.width_mm) +
            "mm\" height=\"" + number_text(frame.height_mm) + "mm\" viewBox=\"" + number_text(x0) +
            " " + number_text(y0) + " " + number_text(w) + " " + number_text(h) + "\">\n";
    head += "<rect x=\"" + number_text(x0) + "\" y=\"" + number_text(y0) + "\" width=\"" +
            number_text(w) + "\" height=\"" + number_text(h) + "\" fill=\"#ffffff\"/>\n";
    constexpr std::string_view kGroup =
        "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
        "font-family=\"sans-serif\">\n";
    if (head.size() + kGroup.size() < kHeadRoom) {
        head.append(kHeadRoom - head.size() - kGroup.size(), ' ');
    }
    head += kGroup;
    return head;
}

}  // namespace zmf::preview
