// The command line's options, read into the settings.
#pragma once

#include <string_view>

#include "translator/settings.hpp"

namespace zmf::driver {

// Applies one option argument. Its first character is not examined; the second, in upper
// case, names the option and the rest is its value. Returns false for an illegal option.
bool apply_option(std::string_view argument, translator::Settings& settings);

// The options that take a value, by what they set: -C, -W, -X, -Y, -V and -M.
enum class ValueOption { pens, pen_width, x_offset, y_offset, pen_speed, magnification };

// Sets what the option sets from its value, read by the option's own rules: the same as the
// option argument with that value ("-C" and "21" as "-C21"), for a caller that holds the
// value apart (a print job's options).
void apply_value(ValueOption option, std::string_view value, translator::Settings& settings);

// The -W value in plotter units: the millimetres read as a double (as atof reads them), then
// trunc(mm / 0.025 * 0.85) in extended precision, low 16 bits.
int16_t pen_width_from_text(std::string_view value);

// The -M value: m * 0.4 / 1000 in extended precision, rounded to single precision.
float scale_from_text(std::string_view value);

// The -X and -Y amount in metafile units: a "-" anywhere negates, 16-bit wrapping.
int32_t offset_from_text(std::string_view value);

}  // namespace zmf::driver
