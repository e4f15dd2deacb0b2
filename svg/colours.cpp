// sRGB to CIELAB, and the texts of colours.
#include "svg/colours.hpp"

#include <charconv>
#include <cmath>

namespace zmf::svg {

// Each part gives two digits, the high four bits first: 192 is 0xc0, so it indexes 12 and then 0
// and comes out as "c0". A part below 16 keeps its leading zero.
std::string hex_text(Rgb colour) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (uint8_t part : {colour.r, colour.g, colour.b}) {
        text += kDigits[part >> 4];
        text += kDigits[part & 15];
    }
    return text;
}

std::optional<Rgb> read_percent_rgb(std::string_view text) {
    // The least size of 5 keeps the four characters cut from the front and the one cut from the
    // back from overlapping.
    if (text.size() < 5 || text.substr(0, 4) != "rgb(" || text.back() != ')') {
        return std::nullopt;
    }
    text.remove_prefix(4);
    text.remove_suffix(1);
    uint8_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        double percent = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
        // The negated range test also refuses a NaN, which std::from_chars can read.
        if (error != std::errc{} || end == text.data() + text.size() || *end != '%' ||
            !(percent >= 0 && percent <= 100)) {
            return std::nullopt;
        }
        // 100% is 255, so a percent is 2.55 steps: 75.294119 gives about 192.000003, rounded to
        // 192.
        parts[i] = static_cast<uint8_t>(std::lround(percent * 2.55));
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        if (i < 2) {
            if (text.empty() || text[0] != ',') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

Lab lab_of(Rgb colour) {
    auto linear = [](uint8_t v) {
        double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    double r = linear(colour.r), g = linear(colour.g), b = linear(colour.b);
    // sRGB to XYZ, relative to the D65 white.
    double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) {
        constexpr double kDelta = 6.0 / 29.0;
        // The two branches meet at the threshold, where both give 6/29. The straight one keeps
        // black exact: f(0) is 4/29, and 116 times that less 16 is a lightness of 0.
        return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double lab_distance(Rgb x, Rgb y) {
    Lab p = lab_of(x);
    Lab q = lab_of(y);
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

}  // namespace zmf::svg
