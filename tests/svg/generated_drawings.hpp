// Drawings as generative code writes them, made here by a small generator with a fixed seed:
// a flow field of polylines, a grid of circles, a spiral of many points, overlapping filled
// polygons, and a page of dense parallel lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zmf::test {

// Each drawing's file name and its SVG text.
std::vector<std::pair<std::string, std::string>> generated_drawings();

}  // namespace zmf::test
