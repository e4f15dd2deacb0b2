// Reading the preview's SVG back in tests: its elements through a real XML parser, and its
// pixels through a real SVG renderer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zmf::test {

struct SvgElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};

struct SvgDocument {
    bool well_formed = false;
    std::vector<SvgElement> elements;  // in document order, the root first
};

SvgDocument parse_svg(const std::string& xml);

// The points of a path's "d" attribute, absolute and relative moves and lines, as (x, y)
// pairs in SVG coordinates.
std::vector<std::array<double, 2>> path_points(const std::string& d);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 3> rgb(int x, int y) const;
};

// Renders svg_path to a PNG of the given width with rsvg-convert and decodes it; an empty
// image when either fails.
Image render_svg(const std::filesystem::path& svg_path, int width);

// Decodes a PNG file as RGBA; an empty image when it cannot.
Image read_png(const std::filesystem::path& png_path);

// The image with each block of block x block pixels averaged into one (the last partial
// row and column left out).
Image averaged(const Image& image, int block);

// The share of pixels (0 to 1) whose colour differs by more than `by` in any channel, over
// the area both images cover.
double share_differing(const Image& a, const Image& b, int by);

// The smallest box (in pixels, edges included) that holds every dark pixel (one whose red is
// below 128: black ink on white); found is false where there is none.
struct InkBox {
    bool found = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};
InkBox ink_box(const Image& image);

}  // namespace zmf::test
