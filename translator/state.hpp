// The translator's drawing state, which lives for a whole conversion run.
#pragma once

#include <cstdint>

namespace zmf::translator {

struct TranslatorState {
    // Origin set by V, in metafile units.
    int32_t view_x = 0;
    int32_t view_y = 0;
    // Metafile colours of lines and outlines, of fills, and of the pen taken to be in hand.
    int32_t line_color = 0;
    int32_t fill_color = 0;
    int32_t pen_color = 0;
    // Whether a pen-down point list begun by T awaits its terminator.
    bool polyline_open = false;
    // Current point in plotter units.
    int32_t cur_x = 0;
    int32_t cur_y = 0;
    // Text state written by F.
    char font_kind = 0;
    char font_style = 0;
    int32_t text_direction = 0;
    int32_t text_size = 0;
    int32_t text_spacing = 0;
};

}  // namespace zmf::translator
