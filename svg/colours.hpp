// Colours as a drawing gives them and as pens have them: 8-bit sRGB, their CIELAB values, and
// the text they are written as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zmf::svg {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;

    constexpr uint32_t value() const { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

constexpr Rgb rgb_of(uint32_t value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// "#rrggbb".
std::string hex_text(Rgb colour);

// A colour as cairo writes it, "rgb(75.294119%,0%,0%)", each part rounded to 8 bits; nothing
// for any other text.
std::optional<Rgb> read_percent_rgb(std::string_view text);

struct Lab {
    double l = 0, a = 0, b = 0;
};

// The colour in CIELAB (sRGB, D65 white).
Lab lab_of(Rgb colour);

// The distance between two colours in CIELAB (CIE76).
double lab_distance(Rgb x, Rgb y);

}  // namespace zmf::svg
