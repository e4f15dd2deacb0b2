// The command line's options, read into the settings.
#include "driver/options.hpp"

#include <cstdlib>
#include <string>

#include "numeric/decimal_double.hpp"
#include "numeric/extended.hpp"
#include "numeric/integers.hpp"
#include "units/plotter_units.hpp"

namespace zmf::driver {

namespace {

// The fill pitch and bold shift are this share of the pen width.
constexpr double kPitchPerPenWidth = 0.85;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An empty value gives NUL, which matches no option letter, so callers need no length check.
char first_upper(std::string_view value) {
    return value.empty() ? '\0' : upper(value[0]);
}

// Each character sets one holder by position: "31" puts 3 and 1 in the first two and leaves the
// rest as they were. Characters beyond the last holder are ignored, and a character that is no
// digit is stored as its code less 48.
void set_pen_holder(std::string_view value, translator::Settings& settings) {
    for (std::size_t k = 0; k < value.size() && k < settings.pen_holder.size(); ++k) {
        settings.pen_holder[k] = static_cast<int16_t>(static_cast<unsigned char>(value[k]) - 48);
    }
}

}  // namespace

// The result is the fill pitch, not the pen's own width: "0.3" stands for 0.3 x 0.85 = 0.255 mm,
// expressed in plotter units.
int16_t pen_width_from_text(std::string_view value) {
    // Only the decimal form is read, into a double as atof reads it; that double, exactly
    // extended, is then divided and multiplied in extended precision.
    numeric::Extended width = numeric::Extended(numeric::decimal_double(value)) /
                              units::kMmPerPlotterUnit * kPitchPerPenWidth;
    return numeric::wrap16(static_cast<uint32_t>(numeric::trunc32(width)));
}

float scale_from_text(std::string_view value) {
    numeric::Extended m = numeric::field_value(value);
    // The product and quotient stay in extended precision and are rounded to float once, at the
    // end; rounding between the steps could change the last bits of the scale.
    return (m * units::kPlotterUnitsPerMetafileUnit / units::kFullSizeMagnification).to_float();
}

// Works in 16 bits throughout, wrapping on overflow. "-25" gives 25, then 250, then -250; "4000"
// gives 40000, which comes back as -25536. An empty value gives 0.
int32_t offset_from_text(std::string_view value) {
    uint16_t n = 0;
    bool negative = false;
    for (char c : value) {
        // A minus counts wherever it stands, and a second one changes nothing.
        if (c == '-') {
            negative = true;
        } else {
            n = static_cast<uint16_t>(n * 10u + static_cast<unsigned char>(c) - 48u);
        }
    }
    uint16_t amount = static_cast<uint16_t>(n * 10u);
    if (negative) {
        amount = static_cast<uint16_t>(0u - amount);
    }
    return static_cast<int16_t>(amount);
}

void apply_value(ValueOption option, std::string_view value, translator::Settings& settings) {
    switch (option) {
        case ValueOption::pens:
            set_pen_holder(value, settings);
            return;
        case ValueOption::pen_width:
            settings.pen_width = pen_width_from_text(value);
            return;
        case ValueOption::x_offset:
            // Offsets add to what is already set, where the other values replace it: -X10 followed
            // by -X5 gives 100 + 50 = 150.
            settings.x_offset = numeric::add32(settings.x_offset, offset_from_text(value));
            return;
        case ValueOption::y_offset:
            settings.y_offset = numeric::add32(settings.y_offset, offset_from_text(value));
            return;
        case ValueOption::pen_speed:
            settings.pen_speed = static_cast<int16_t>(numeric::field_value(value));
            return;
        case ValueOption::magnification:
            settings.scale = scale_from_text(value);
            return;
    }
}

// Returns false only for an argument shorter than two characters or an unknown letter. The first
// character is never looked at, so the caller decides what counts as an option.
bool apply_option(std::string_view argument, translator::Settings& settings) {
    if (argument.size() < 2) {
        return false;
    }
    std::string_view value = argument.substr(2);
    switch (upper(argument[1])) {
        case 'C':
            apply_value(ValueOption::pens, value, settings);
            return true;
        case 'W':
            apply_value(ValueOption::pen_width, value, settings);
            return true;
        case 'N':
            // Only the character after the N matters: -NF turns filling off, while -N with
            // anything else is accepted and changes nothing. -F treats its W the same way.
            if (first_upper(value) == 'F') {
                settings.fill_enabled = false;
            }
            return true;
        case 'F':
            if (first_upper(value) == 'W') {
                settings.fill_white = true;
            }
            return true;
        case 'X':
            apply_value(ValueOption::x_offset, value, settings);
            return true;
        case 'Y':
            apply_value(ValueOption::y_offset, value, settings);
            return true;
        case 'V':
            apply_value(ValueOption::pen_speed, value, settings);
            return true;
        case 'M':
            apply_value(ValueOption::magnification, value, settings);
            return true;
        default:
            return false;
    }
}

}  // namespace zmf::driver
