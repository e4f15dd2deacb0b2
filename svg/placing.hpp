// Where a drawing goes on the plotter: its size, turned, scaled or fitted, at the lower left
// of the page or in its middle, on the page that --page names at the plotter's origin.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "svg/geometry.hpp"

namespace zmf::svg {

// Plotter units in a millimetre.
inline constexpr double kUnitsPerMm = 40;

// The plotter's area where no page is named: A3 across, 420 by 297 mm.
inline constexpr double kPlotterWidthMm = 420;
inline constexpr double kPlotterHeightMm = 297;

struct Placing {
    // The page's width and height in millimetres, as named (A4 is 210 by 297); nullopt for
    // the plotter's area.
    std::optional<std::pair<double, double>> page_mm;
    // Which way a named page lies, as rdgl2svg's --orientation: portrait (its longer side
    // upright), landscape, or automatic (as named, unless the drawing is fitted to it, when
    // its longer side follows the drawing's).
    enum class Orientation { portrait, landscape, automatic };
    Orientation orientation = Orientation::automatic;
    // A drawing larger than the page within its margin is scaled down to fit it, whole.
    bool fit = false;
    bool centre = false;
    int rotate_degrees = 0;  // 0, 90, 180 or 270, counter-clockwise
    double margin_mm = 0;
    double scale = 1;
};

struct Placed {
    // From the drawing's units (kUnitsPerMm in a millimetre, the y axis down from its top
    // left corner) to plotter units (the y axis up from the page's lower left corner).
    Matrix to_plotter;
    // The page, in plotter units.
    Box page;
    double page_width_mm = 0;
    double page_height_mm = 0;
    bool page_named = false;  // a page of --page, not the plotter's area
    // The drawing's scale in the end (after --fit), and the size it takes on the page.
    double scale = 1;
    double width_mm = 0;
    double height_mm = 0;
};

// Places a drawing of width by height millimetres.
Placed place(double width_mm, double height_mm, const Placing& placing);

}  // namespace zmf::svg
