// An SVG job's conversion: the upload drawn by svg2rd's engine with the plotter's pen table
// and the colours the owner set by hand (kept in the job's folder as pen-map), into the
// stream, with the colours found and their pens for the page. One drawing is converted at a
// time, on the station's converting thread, within bounds that keep the station in its
// memory: the file's size and the points the drawing may come to.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "preview/pen_table.hpp"

namespace zmf::station {

// An upload larger than this is refused as a drawing: librsvg holds it whole, and what it
// draws, many times over.
inline constexpr uint64_t kMostSvgBytes = uint64_t{32} << 20;
// The most points a drawing may come to here (a command line's svg2rd takes more).
inline constexpr long kMostSvgPoints = 4'000'000;
// The most elements it may draw, its uses counted with what they draw: librsvg and cairo take
// about 2 KB for each.
inline constexpr long kMostSvgElements = 200'000;

// Whether this station was built with svg2rd's engine (librsvg).
bool svg_jobs_built();

// Whether a pen map can be taken, or why not ("'x' is no COLOUR=PEN ...").
zmf::io::Status check_pen_map(std::string_view map);

struct SvgConverted {
    // Each colour found, in the order of its value: {"colour": "#c00000", "pen": 2, "m": 0.1},
    // pen 0 where the colour is not drawn.
    boost::json::array colours;
    // What was left out or cut, for the job's record and the page: pictures, masks, shapes
    // cut at the plotter's area, references not followed.
    boost::json::object left_out;
};

// Converts the drawing at upload into the stream at stream (replaced whole), with the pens
// of the table and the map (COLOUR=PEN,...; empty for none). A failure says whether the
// drawing cannot be read ("cannot read it: ...") or drawn.
zmf::io::Result<SvgConverted> convert_svg_job(const std::string& upload, const std::string& stream,
                                              const preview::NamedPens& pens,
                                              std::string_view pen_map);

}  // namespace zmf::station
