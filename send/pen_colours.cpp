// The pens' colours.
#include "send/pen_colours.hpp"

#include <algorithm>

namespace zmf::send {

// A pen's colour comes from the named table first, then from a fixed list of eight; a separate
// check tells whether a colour word is plain.
std::string_view usual_pen_colour(int pen) {
    static constexpr std::string_view kUsual[] = {"black",   "red",  "green",  "blue",
                                                  "magenta", "cyan", "yellow", "brown"};
    return pen >= 1 && pen <= 8 ? kUsual[pen - 1] : std::string_view();
}

std::string pen_colour(const PenColours& named, int pen) {
    // The range is tested before the table is indexed: a negative pen would become a huge index,
    // and slot 0 is never read.
    if (pen >= 1 && pen <= 8 && !named[static_cast<std::size_t>(pen)].empty()) {
        return named[static_cast<std::size_t>(pen)];
    }
    return std::string(usual_pen_colour(pen));
}

bool is_colour_word(std::string_view colour) {
    return !colour.empty() && colour.size() <= 32 &&
           std::all_of(colour.begin(), colour.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '#';
           });
}

}  // namespace zmf::send
