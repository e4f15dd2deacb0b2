// Character metrics of one-byte text: advance width and body height in plotter units.
#pragma once

#include <cstdint>

namespace zmf {

// Advance width of byte c at text size `size` (hundredths of a size unit), single precision.
float char_advance(char kind, int32_t size, char c);

// Height of the character body: the em, or 0.8 em for the fixed-pitch kind '4'.
float char_height(char kind, int32_t size);

// The advance as a fraction of the em, from the width class table.
double width_class(char c);

}  // namespace zmf
