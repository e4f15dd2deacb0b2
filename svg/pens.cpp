// Colours to pens.
#include "svg/pens.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "preview/colour_names.hpp"

namespace zmf::svg {

namespace {

// A colour nearer than this to white (CIE76) is the paper's: about the least difference the
// eye sees.
constexpr double kPaperDistance = 2.3;

// The text is made lower case before the lookup, so names and hex digits may be written in either
// case. An unknown colour gives nullopt.
std::optional<Rgb> read_colour(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::optional<uint32_t> value = preview::colour_value(lower);
    return value ? std::optional<Rgb>(rgb_of(*value)) : std::nullopt;
}

}  // namespace

// Takes one item at a time off the front of the text. Empty text gives an empty map, and the first
// bad item fails the whole reading.
zmf::io::Result<PenMap> read_pen_map(std::string_view text) {
    PenMap map;
    while (!text.empty()) {
        std::size_t end = text.find(',');
        std::string_view item = text.substr(0, end);
        std::size_t equals = item.rfind('=');
        std::string_view pen = equals == std::string_view::npos ? "" : item.substr(equals + 1);
        std::optional<Rgb> colour =
            equals == std::string_view::npos ? std::nullopt : read_colour(item.substr(0, equals));
        // The pen must be exactly one digit, so "red=12" and "red=" both fail.
        if (!colour || pen.size() != 1 || pen[0] < '0' || pen[0] > '8') {
            std::string why(1, '\'');
            why += item;
            why +=
                "' is no COLOUR=PEN with a colour (#rgb, #rrggbb or an SVG colour name) and a "
                "pen from 0 (not drawn) to 8";
            return zmf::io::Status::failure(why);
        }
        int number = pen[0] - '0';
        auto same = [&](const std::pair<Rgb, int>& set) { return set.first == *colour; };
        // A later setting replaces an earlier one of the same colour, however it is spelt:
        // "white=0,#fff=3" leaves white with pen 3 alone.
        std::erase_if(map, same);
        map.emplace_back(*colour, number);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return map;
}

// The settings made by hand come first, so even white can be given a pen.
int Pens::pen_for(Rgb colour) const {
    for (const auto& [set, pen] : by_hand) {
        if (set == colour) {
            return pen;
        }
    }
    if (lab_distance(colour, Rgb{255, 255, 255}) < kPaperDistance) {
        return 0;
    }
    // Stays 0 when no pen has a colour. The strict comparison below gives a tie to the lower pen
    // number.
    int best = 0;
    double nearest = INFINITY;
    for (int pen = 1; pen <= 8; ++pen) {
        const std::optional<Rgb>& own = colours[static_cast<std::size_t>(pen)];
        if (own) {
            double d = lab_distance(colour, *own);
            if (d < nearest) {
                nearest = d;
                best = pen;
            }
        }
    }
    return best;
}

double Pens::widest_mm() const {
    // Entry 0 is no pen, so the search starts at entry 1.
    return *std::max_element(width_mm.begin() + 1, width_mm.end());
}

Pens pens_of_table(const preview::NamedPens& table) {
    Pens pens;
    // One named colour is enough to shut out the unnamed pens: if just pen 3 has one, pen 3 alone
    // can be chosen by nearness. Widths and speeds are still copied for all eight.
    bool any_named = std::any_of(table.named_colours.begin() + 1, table.named_colours.end(),
                                 [](const std::string& c) { return !c.empty(); });
    for (std::size_t pen = 1; pen <= 8; ++pen) {
        const rdgl::Pen& style = table.table.pen(static_cast<int>(pen));
        pens.width_mm[pen] = style.width_mm;
        pens.speeds.cm_s[pen] = style.speed_cm_s;
        pens.speeds.given[pen] = table.named_speeds[pen];
        if (!any_named || !table.named_colours[pen].empty()) {
            // A colour that cannot be read leaves the entry empty, and pen_for then passes over
            // this pen.
            pens.colours[pen] = read_colour(style.color);
        }
    }
    return pens;
}

}  // namespace zmf::svg
