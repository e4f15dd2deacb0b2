// A plotter's pens as the page shows them: each pen's colour as the station's pictures draw it
// and its name, from the plotter's pen table (--pens) or else the preview's own; and the pen
// each metafile colour takes on the plotter where a job does not say.
#pragma once

#include <boost/json.hpp>
#include <string>

#include "station/config.hpp"

namespace zmf::station {

// The colour of pen 1 to 8 as the pen table names it (the preview's --pen N=COLOUR), else the
// name of the preview's own colour for it: a colour name or "#rrggbb"; "grey" for any other
// pen.
std::string pen_colour_name(const PlotterConfig& plotter, int pen);

// Pens 1 to 8, each {"pen", "colour": "#rrggbb" as the pictures draw it, "name"}; a pen whose
// colour was given as #rgb or #rrggbb has no name.
boost::json::array pens_json(const PlotterConfig& plotter);

// The pen of each metafile colour 0 to 7 on this plotter, as eight digits: the converter's
// 12345678 with the plotter's own job option pens=... over it, entry by entry, as -C takes it.
std::string default_pen_map(const PlotterConfig& plotter);

}  // namespace zmf::station
