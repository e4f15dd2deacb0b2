// The path data of the drawing as cairo writes it: absolute M, L, C and Z with their numbers,
// read into polylines through a transform, the curves made into chords there.
#pragma once

#include <string_view>
#include <vector>

#include "io/status.hpp"
#include "svg/geometry.hpp"

namespace zmf::svg {

// Reads d (commands M, L, C and Z, each followed by its numbers, parted by blanks or commas;
// a command may be followed by several sets of numbers) through the transform, appending one
// polyline for each subpath: closed where it ends with Z. Curves are made into chords within
// tolerance (flattening.hpp) after the transform. A subpath of a move alone draws nothing and
// is left out; one closed at once (M then Z) is a closed polyline of one point, a dot. Fails on
// anything else in d, on a number that is not finite, or once the polylines would hold more than
// point_budget points (which is lowered by what they take).
zmf::io::Status read_path_data(std::string_view d, const Matrix& transform, double tolerance,
                               long& point_budget, std::vector<Polyline>& out);

}  // namespace zmf::svg
