// The colours of a plotter's pens as people are told them: the pen table's where it names
// one, else the colour the preview draws the pen in by default.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zmf::send {

// The pens' colours that a pen table named, by pen (1 to 8); empty where it named none.
using PenColours = std::array<std::string, 9>;

// The colour the preview draws pen 1 to 8 in when no pen table names one ("black", "red",
// ...); empty for any other pen.
std::string_view usual_pen_colour(int pen);

// The pen's colour: the table's, else its usual one; empty for a pen that has neither.
std::string pen_colour(const PenColours& named, int pen);

// Whether a colour as given (an SVG colour name, #rgb, #rrggbb) is one to name on a terminal:
// letters, digits and "#" alone, at most 32 of them.
bool is_colour_word(std::string_view colour);

}  // namespace zmf::send
