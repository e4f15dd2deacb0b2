// Reading the preview's SVG back in tests.
#include "tests/helpers/svg_reading.hpp"

#include <expat.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zmf::test {

namespace {

// Turns SVG text and PNG files into plain values that tests can compare. parse_svg runs expat with
// three callbacks that share a ParseState, where open is the stack of elements not yet closed,
// while path_points reads the coordinates out of a path. On the pixel side, render_svg writes a
// PNG and read_png decodes it to an Image, which averaged, share_differing and ink_box read
// through Image::rgb. A failed render or decode shows as an Image of width 0.
struct ParseState {
    SvgDocument doc;
    std::vector<std::size_t> open;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    SvgElement e;
    e.name = name;
    // expat passes names and values in turn, ended by a null pointer, hence the step of two.
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        e.attributes[attributes[i]] = attributes[i + 1];
    }
    // The stack keeps indexes, not pointers, because a later push_back may move the elements.
    state->open.push_back(state->doc.elements.size());
    state->doc.elements.push_back(std::move(e));
}

void on_end(void* data, const XML_Char*) {
    static_cast<ParseState*>(data)->open.pop_back();
}

void on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (!state->open.empty()) {
        // expat may deliver one run of text in several calls, so it is appended. It goes to the
        // innermost open element only: in <a>x<b>y</b>z</a>, a gets "xz" and b gets "y".
        state->doc.elements[state->open.back()].text.append(text, static_cast<std::size_t>(length));
    }
}

}  // namespace

SvgDocument parse_svg(const std::string& xml) {
    ParseState state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // The final 1 marks the input as complete, so an unclosed element is an error. Elements seen
    // before an error stay in the document.
    state.doc.well_formed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return state.doc;
}

std::vector<std::array<double, 2>> path_points(const std::string& d) {
    std::vector<std::array<double, 2>> points;
    char command = 'M';
    double x = 0;
    double y = 0;
    const char* p = d.c_str();
    while (*p != '\0') {
        if (std::strchr("MLml", *p) != nullptr) {
            command = *p++;
            continue;
        }
        if (*p == ' ' || *p == ',') {
            ++p;
            continue;
        }
        char* end = nullptr;
        double a = std::strtod(p, &end);
        // Stops at anything that is neither a number nor one of the four commands, such as Z or a
        // curve, and returns the points found so far.
        if (end == p) {
            break;
        }
        p = end;
        while (*p == ' ' || *p == ',') {
            ++p;
        }
        double b = std::strtod(p, &end);
        if (end == p) {
            break;
        }
        p = end;
        bool relative = command == 'm' || command == 'l';
        // Relative pairs add to the last point: "m10,20 5,5" gives (10,20) and then (15,25).
        x = relative ? x + a : a;
        y = relative ? y + b : b;
        points.push_back({x, y});
        // After a move, bare pairs are lines of the same kind.
        command = command == 'M' ? 'L' : command == 'm' ? 'l' : command;
    }
    return points;
}

// x and y must lie inside the image, as there is no range check. Rows are packed at four bytes a
// pixel: at width 10, pixel (3,2) starts at (2*10+3)*4 = 92. Alpha is left out.
std::array<int, 3> Image::rgb(int x, int y) const {
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

// The PNG is written beside the SVG under the same name and replaces a file already there.
Image render_svg(const std::filesystem::path& svg_path, int width) {
    std::filesystem::path png_path = svg_path;
    png_path.replace_extension(".png");
    std::string command = "rsvg-convert -w " + std::to_string(width) + " -o '" + png_path.string() +
                          "' '" + svg_path.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return read_png(png_path);
}

Image read_png(const std::filesystem::path& png_path) {
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, png_path.c_str())) {
        return image;
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer's size from it.
    png.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for rows without padding, the layout that Image::rgb relies on.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        image.rgba.clear();
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

// block must be above zero. A width of 10 with blocks of 4 gives 2 columns and drops the last 2
// pixels.
Image averaged(const Image& image, int block) {
    Image out;
    out.width = image.width / block;
    out.height = image.height / block;
    out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4,
                    255);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::array<int, 3> sum{0, 0, 0};
            for (int dy = 0; dy < block; ++dy) {
                for (int dx = 0; dx < block; ++dx) {
                    std::array<int, 3> p = image.rgb(x * block + dx, y * block + dy);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c];
                    }
                }
            }
            std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                              static_cast<std::size_t>(x)) *
                             4;
            for (int c = 0; c < 3; ++c) {
                out.rgba[at + static_cast<std::size_t>(c)] =
                    static_cast<uint8_t>(sum[c] / (block * block));
            }
        }
    }
    return out;
}

double share_differing(const Image& a, const Image& b, int by) {
    int width = std::min(a.width, b.width);
    int height = std::min(a.height, b.height);
    if (width <= 0 || height <= 0) {
        // An empty image counts as wholly different, so a failed render cannot pass for a match.
        return 1;
    }
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<int, 3> p = a.rgb(x, y);
            std::array<int, 3> q = b.rgb(x, y);
            for (int c = 0; c < 3; ++c) {
                // A difference of exactly by is still accepted; the break counts a pixel once
                // however many channels differ.
                if (std::abs(p[c] - q[c]) > by) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(width) * height);
}

InkBox ink_box(const Image& image) {
    // Starts inside out, so the first dark pixel sets all four edges. Without one the edges keep
    // these values, so check found first.
    InkBox box{false, image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.rgb(x, y)[0] < 128) {
                box.found = true;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

}  // namespace zmf::test
