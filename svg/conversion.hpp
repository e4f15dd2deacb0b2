// svg2rd's engine: an SVG document in, the plotter stream of what its pens draw out, with
// what was found on the way (its size and place, its colours with their pens and lengths,
// what was left out or cut). The command line, the print queue's filter and the station
// build a request and read the result; none of them passes arguments or reads messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.hpp"
#include "optimise/optimiser.hpp"
#include "svg/document.hpp"
#include "svg/drawing.hpp"
#include "svg/pens.hpp"
#include "svg/placing.hpp"
#include "svg/subset_reader.hpp"

namespace zmf::svg {

struct SvgRequest {
    // The document's bytes, and its file (for the references it may follow; empty for the
    // standard input or an upload).
    std::string_view document;
    std::string base_file;
    Placing placing;
    // The page, tolerance and most points are worked out or given here; the page is the
    // placing's.
    DrawingSettings drawing;
    Pens pens;
    // The optimiser's order, proven to draw the same, as rdglopt gives it.
    bool optimise = true;
    // The seconds of counted work that shortening the travel may take; none: a second for
    // each 100,000 paths the drawing comes to, at most one (rdglopt's), so that ordering a
    // large drawing takes a share of the time in step with drawing it.
    std::optional<double> optimise_budget_seconds;
    // The most elements the document may draw, each <use> counted with what it draws:
    // librsvg and cairo take about 2 KB for each while they draw.
    long most_elements = 500'000;
};

// The budget of a drawing of so many paths where none is given.
double budget_for_paths(long paths);

// A colour of the drawing and what was drawn of it.
struct ColourFound {
    Rgb colour;
    ColourUse use;
};

struct SvgResult {
    std::string stream;
    DocumentSize size;
    Placed placed;
    // In the order of their values.
    std::vector<ColourFound> colours;
    LeftOut left_out;
    long cut_at_page = 0;
    std::vector<std::string> references_not_followed;
    long pen_selections = 0;
    // The paths the stream draws (each a pen-up move and what is drawn from there).
    long paths = 0;
    // The optimiser's figures, where it ran.
    std::optional<optimise::OptimiseResult> optimised;
};

// A failure says whether the document cannot be read ("cannot read it: ...") or cannot be
// drawn ("cannot draw it: ...": too many points, a drawing that librsvg or cairo cannot
// finish).
zmf::io::Result<SvgResult> convert_svg(const SvgRequest& request);

}  // namespace zmf::svg
