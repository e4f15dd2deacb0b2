// Reading the preview's SVG back in tests.
#include "svg_reading.hpp"

#include <expat.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zmf::test {

namespace {

// Turns SVG text into a flat list of elements, path data into points, and an SVG file into pixels,
// for tests to compare. The expat callbacks share one ParseState: elements are stored in document
// order, while a stack of their indexes tells which are still open. Indexes stay valid when the
// element vector grows, where pointers would not.
struct ParseState {
    SvgDocument doc;
    std::vector<std::size_t> open;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    SvgElement e;
    e.name = name;
    // Expat passes names and values in turn, ended by a null pointer.
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        e.attributes[attributes[i]] = attributes[i + 1];
    }
    // Taken before the element is added, so the size is the index it will get.
    state->open.push_back(state->doc.elements.size());
    state->doc.elements.push_back(std::move(e));
}

void on_end(void* data, const XML_Char*) {
    static_cast<ParseState*>(data)->open.pop_back();
}

void on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (!state->open.empty()) {
        // Expat may deliver one text in several pieces, without a terminating null, so each is
        // appended by length to the innermost open element.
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
    // The final 1 marks the end of the input, so an element left open counts as an error.
    state.doc.well_formed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return state.doc;
}

std::vector<std::array<double, 2>> path_points(const std::string& d) {
    std::vector<std::array<double, 2>> points;
    std::string numbers;
    for (char c : d) {
        numbers.push_back(c == 'M' || c == 'L' ? ' ' : c);
    }
    std::istringstream in(numbers);
    double x = 0;
    double y = 0;
    // "M0 0L10 5" is read as 0 0 10 5 and gives (0,0) and (10,5). Reading stops at the first thing
    // that is not a number, and a last x without its y is dropped.
    while (in >> x >> y) {
        points.push_back({x, y});
    }
    return points;
}

std::array<int, 3> Image::rgb(int x, int y) const {
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

Image render_svg(const std::filesystem::path& svg_path, int width) {
    std::filesystem::path png_path = svg_path;
    png_path.replace_extension(".png");
    std::string command = "rsvg-convert -w " + std::to_string(width) + " -o '" + png_path.string() +
                          "' '" + svg_path.string() + "'";
    Image image;
    if (std::system(command.c_str()) != 0) {
        return image;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, png_path.c_str())) {
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    // The size depends on the format, so the format is set first.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        image.rgba.clear();
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

}  // namespace zmf::test
