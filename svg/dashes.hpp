// Dashed strokes: a polyline cut into the dashes that stroke-dasharray and stroke-dashoffset
// describe, measured along the path in the user space that they are given in.
#pragma once

#include <vector>

#include "svg/geometry.hpp"

namespace zmf::svg {

struct DashPattern {
    // On, off, on, off... in user units; an odd count is taken twice, as SVG says.
    std::vector<double> lengths;
    double offset = 0;
};

// Whether the pattern draws dashes at all: lengths that are all finite and not negative,
// with a positive sum. Any other pattern draws a solid line, as a renderer does.
bool draws_dashes(const DashPattern& pattern);

// Appends to out the dashes of line (in plotter units), each a polyline of its own. to_user
// takes a step in plotter units to the same step in the pattern's user space (the inverse of
// the linear part of the transform the path was drawn with). A dash of no length is a
// polyline of one point where dots are drawn (round or square ends), and nothing otherwise.
// On a closed line, a dash that runs over its start is drawn as one. Stops once out holds
// more than point_budget points, which it returns less what it used.
long dash_polyline(const Polyline& line, const DashPattern& pattern, const Matrix& to_user,
                   bool dots, long point_budget, std::vector<Polyline>& out);

}  // namespace zmf::svg
