// The option-controlled settings of one conversion run.
#pragma once

#include <array>
#include <cstdint>

#include "units/plotter_units.hpp"

namespace zmf::translator {

struct Settings {
    // Whether closed shapes may be filled in colours other than white (-NF turns it off).
    bool fill_enabled = true;
    // Whether shapes whose fill colour is white are filled too (-FW turns it on).
    bool fill_white = false;
    // Fill stroke pitch and bold shift in plotter units (85 % of the -W pen width).
    int16_t pen_width = 10;
    // Plotter pen number for each metafile colour 0 to 7 (-C).
    std::array<int16_t, 8> pen_holder{1, 2, 3, 4, 5, 6, 7, 8};
    // Pen speed in cm/s, sent by the initialise command (-V).
    int16_t pen_speed = 10;
    // Plotter units per metafile unit (-M); 0.4 at magnification 1000.
    float scale = static_cast<float>(units::kPlotterUnitsPerMetafileUnit);
    // Metafile units; the metafile y is subtracted from it (-Y adds to it).
    int32_t y_offset = 29500;
    // Metafile units added to the metafile x (-X adds to it).
    int32_t x_offset = 0;
};

}  // namespace zmf::translator
