// The colour names of SVG, with their values.
#include "preview/colour_names.hpp"

#include <algorithm>
#include <array>

namespace zmf::preview {

namespace {

using namespace std::string_view_literals;

// Turns the text of a colour into one number, 0xrrggbb, or into nothing where the text is no
// colour. Text that begins with # is read digit by digit; any other text, the empty one included,
// is looked up in a constant table. Names are compared exactly, so a caller that accepts capitals
// has to lower them first, while hex digits pass in either case. The table is never changed, so
// calls share no state that varies and may come in any order.
struct SvgColour {
    // A view of a string literal, which lives as long as the program, so an entry owns nothing and
    // the table can be a compile-time constant.
    std::string_view name;
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is zero in every
    // entry, as there is no alpha here.
    uint32_t rgb;
};

// The colour names of SVG, in alphabetical order, and their values (0xrrggbb).
constexpr std::array kSvgColours{
    SvgColour{"aliceblue"sv, 0xf0f8ff},
    SvgColour{"antiquewhite"sv, 0xfaebd7},
    SvgColour{"aqua"sv, 0x00ffff},
    SvgColour{"aquamarine"sv, 0x7fffd4},
    SvgColour{"azure"sv, 0xf0ffff},
    SvgColour{"beige"sv, 0xf5f5dc},
    SvgColour{"bisque"sv, 0xffe4c4},
    SvgColour{"black"sv, 0x000000},
    SvgColour{"blanchedalmond"sv, 0xffebcd},
    SvgColour{"blue"sv, 0x0000ff},
    SvgColour{"blueviolet"sv, 0x8a2be2},
    SvgColour{"brown"sv, 0xa52a2a},
    SvgColour{"burlywood"sv, 0xdeb887},
    SvgColour{"cadetblue"sv, 0x5f9ea0},
    SvgColour{"chartreuse"sv, 0x7fff00},
    SvgColour{"chocolate"sv, 0xd2691e},
    SvgColour{"coral"sv, 0xff7f50},
    SvgColour{"cornflowerblue"sv, 0x6495ed},
    SvgColour{"cornsilk"sv, 0xfff8dc},
    SvgColour{"crimson"sv, 0xdc143c},
    SvgColour{"cyan"sv, 0x00ffff},
    SvgColour{"darkblue"sv, 0x00008b},
    SvgColour{"darkcyan"sv, 0x008b8b},
    SvgColour{"darkgoldenrod"sv, 0xb8860b},
    SvgColour{"darkgray"sv, 0xa9a9a9},
    SvgColour{"darkgreen"sv, 0x006400},
    SvgColour{"darkgrey"sv, 0xa9a9a9},
    SvgColour{"darkkhaki"sv, 0xbdb76b},
    SvgColour{"darkmagenta"sv, 0x8b008b},
    SvgColour{"darkolivegreen"sv, 0x556b2f},
    SvgColour{"darkorange"sv, 0xff8c00},
    SvgColour{"darkorchid"sv, 0x9932cc},
    SvgColour{"darkred"sv, 0x8b0000},
    SvgColour{"darksalmon"sv, 0xe9967a},
    SvgColour{"darkseagreen"sv, 0x8fbc8f},
    SvgColour{"darkslateblue"sv, 0x483d8b},
    SvgColour{"darkslategray"sv, 0x2f4f4f},
    SvgColour{"darkslategrey"sv, 0x2f4f4f},
    SvgColour{"darkturquoise"sv, 0x00ced1},
    SvgColour{"darkviolet"sv, 0x9400d3},
    SvgColour{"deeppink"sv, 0xff1493},
    SvgColour{"deepskyblue"sv, 0x00bfff},
    SvgColour{"dimgray"sv, 0x696969},
    SvgColour{"dimgrey"sv, 0x696969},
    SvgColour{"dodgerblue"sv, 0x1e90ff},
    SvgColour{"firebrick"sv, 0xb22222},
    SvgColour{"floralwhite"sv, 0xfffaf0},
    SvgColour{"forestgreen"sv, 0x228b22},
    SvgColour{"fuchsia"sv, 0xff00ff},
    SvgColour{"gainsboro"sv, 0xdcdcdc},
    SvgColour{"ghostwhite"sv, 0xf8f8ff},
    SvgColour{"gold"sv, 0xffd700},
    SvgColour{"goldenrod"sv, 0xdaa520},
    SvgColour{"gray"sv, 0x808080},
    SvgColour{"grey"sv, 0x808080},
    SvgColour{"green"sv, 0x008000},
    SvgColour{"greenyellow"sv, 0xadff2f},
    SvgColour{"honeydew"sv, 0xf0fff0},
    SvgColour{"hotpink"sv, 0xff69b4},
    SvgColour{"indianred"sv, 0xcd5c5c},
    SvgColour{"indigo"sv, 0x4b0082},
    SvgColour{"ivory"sv, 0xfffff0},
    SvgColour{"khaki"sv, 0xf0e68c},
    SvgColour{"lavender"sv, 0xe6e6fa},
    SvgColour{"lavenderblush"sv, 0xfff0f5},
    SvgColour{"lawngreen"sv, 0x7cfc00},
    SvgColour{"lemonchiffon"sv, 0xfffacd},
    SvgColour{"lightblue"sv, 0xadd8e6},
    SvgColour{"lightcoral"sv, 0xf08080},
    SvgColour{"lightcyan"sv, 0xe0ffff},
    SvgColour{"lightgoldenrodyellow"sv, 0xfafad2},
    SvgColour{"lightgray"sv, 0xd3d3d3},
    SvgColour{"lightgreen"sv, 0x90ee90},
    SvgColour{"lightgrey"sv, 0xd3d3d3},
    SvgColour{"lightpink"sv, 0xffb6c1},
    SvgColour{"lightsalmon"sv, 0xffa07a},
    SvgColour{"lightseagreen"sv, 0x20b2aa},
    SvgColour{"lightskyblue"sv, 0x87cefa},
    SvgColour{"lightslategray"sv, 0x778899},
    SvgColour{"lightslategrey"sv, 0x778899},
    SvgColour{"lightsteelblue"sv, 0xb0c4de},
    SvgColour{"lightyellow"sv, 0xffffe0},
    SvgColour{"lime"sv, 0x00ff00},
    SvgColour{"limegreen"sv, 0x32cd32},
    SvgColour{"linen"sv, 0xfaf0e6},
    SvgColour{"magenta"sv, 0xff00ff},
    SvgColour{"maroon"sv, 0x800000},
    SvgColour{"mediumaquamarine"sv, 0x66cdaa},
    SvgColour{"mediumblue"sv, 0x0000cd},
    SvgColour{"mediumorchid"sv, 0xba55d3},
    SvgColour{"mediumpurple"sv, 0x9370db},
    SvgColour{"mediumseagreen"sv, 0x3cb371},
    SvgColour{"mediumslateblue"sv, 0x7b68ee},
    SvgColour{"mediumspringgreen"sv, 0x00fa9a},
    SvgColour{"mediumturquoise"sv, 0x48d1cc},
    SvgColour{"mediumvioletred"sv, 0xc71585},
    SvgColour{"midnightblue"sv, 0x191970},
    SvgColour{"mintcream"sv, 0xf5fffa},
    SvgColour{"mistyrose"sv, 0xffe4e1},
    SvgColour{"moccasin"sv, 0xffe4b5},
    SvgColour{"navajowhite"sv, 0xffdead},
    SvgColour{"navy"sv, 0x000080},
    SvgColour{"oldlace"sv, 0xfdf5e6},
    SvgColour{"olive"sv, 0x808000},
    SvgColour{"olivedrab"sv, 0x6b8e23},
    SvgColour{"orange"sv, 0xffa500},
    SvgColour{"orangered"sv, 0xff4500},
    SvgColour{"orchid"sv, 0xda70d6},
    SvgColour{"palegoldenrod"sv, 0xeee8aa},
    SvgColour{"palegreen"sv, 0x98fb98},
    SvgColour{"paleturquoise"sv, 0xafeeee},
    SvgColour{"palevioletred"sv, 0xdb7093},
    SvgColour{"papayawhip"sv, 0xffefd5},
    SvgColour{"peachpuff"sv, 0xffdab9},
    SvgColour{"peru"sv, 0xcd853f},
    SvgColour{"pink"sv, 0xffc0cb},
    SvgColour{"plum"sv, 0xdda0dd},
    SvgColour{"powderblue"sv, 0xb0e0e6},
    SvgColour{"purple"sv, 0x800080},
    SvgColour{"red"sv, 0xff0000},
    SvgColour{"rosybrown"sv, 0xbc8f8f},
    SvgColour{"royalblue"sv, 0x4169e1},
    SvgColour{"saddlebrown"sv, 0x8b4513},
    SvgColour{"salmon"sv, 0xfa8072},
    SvgColour{"sandybrown"sv, 0xf4a460},
    SvgColour{"seagreen"sv, 0x2e8b57},
    SvgColour{"seashell"sv, 0xfff5ee},
    SvgColour{"sienna"sv, 0xa0522d},
    SvgColour{"silver"sv, 0xc0c0c0},
    SvgColour{"skyblue"sv, 0x87ceeb},
    SvgColour{"slateblue"sv, 0x6a5acd},
    SvgColour{"slategray"sv, 0x708090},
    SvgColour{"slategrey"sv, 0x708090},
    SvgColour{"snow"sv, 0xfffafa},
    SvgColour{"springgreen"sv, 0x00ff7f},
    SvgColour{"steelblue"sv, 0x4682b4},
    SvgColour{"tan"sv, 0xd2b48c},
    SvgColour{"teal"sv, 0x008080},
    SvgColour{"thistle"sv, 0xd8bfd8},
    SvgColour{"tomato"sv, 0xff6347},
    SvgColour{"turquoise"sv, 0x40e0d0},
    SvgColour{"violet"sv, 0xee82ee},
    SvgColour{"wheat"sv, 0xf5deb3},
    SvgColour{"white"sv, 0xffffff},
    SvgColour{"whitesmoke"sv, 0xf5f5f5},
    SvgColour{"yellow"sv, 0xffff00},
    SvgColour{"yellowgreen"sv, 0x9acd32},
};

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed; it is null where no entry has the name.
const SvgColour* find_colour(std::string_view name) {
    // The search goes from the front and compares whole names, so it does not depend on the order
    // of the entries. Case counts: "red" is found, "Red" is not. The gray and grey spellings are
    // found because each has an entry of its own.
    auto found = std::find_if(kSvgColours.begin(), kSvgColours.end(),
                              [&](const SvgColour& c) { return c.name == name; });
    // end() is no entry and must not be dereferenced, so it is told apart before the address is
    // taken.
    return found == kSvgColours.end() ? nullptr : &*found;
}

}  // namespace

std::optional<uint32_t> colour_value(std::string_view colour) {
    // The test for empty text has to come first, since reading colour[0] of an empty view is
    // undefined. Empty text then goes to the table, where no entry has an empty name, and ends as
    // nullopt.
    if (colour.empty() || colour[0] != '#') {
        const SvgColour* named = find_colour(colour);
        // The optional is written out because a conditional needs a common type, and nullopt and a
        // bare uint32_t have none.
        return named == nullptr ? std::nullopt : std::optional<uint32_t>(named->rgb);
    }
    // There is at least the # here, so substr(1) cannot throw; "#" alone leaves no digits and is
    // refused by the length test below.
    std::string_view digits = colour.substr(1);
    // Forms with alpha, of four or eight digits, are refused here too. With only three or six
    // digits left, the value below never needs more than 24 bits and cannot overflow.
    if (digits.size() != 3 && digits.size() != 6) {
        return std::nullopt;
    }
    // Each digit moves the earlier ones up and is added below them. With three digits a step is a
    // whole byte, and digit * 17 doubles the digit: "#f80" goes 0xff, 0xff88, 0xff8800. With six
    // digits a step is four bits: "#1e90ff" begins 0x1, 0x1e, 0x1e9.
    uint32_t value = 0;
    for (char c : digits) {
        // Gives 0 to 15 for a hex digit of either case and -1 for anything else; the plain range
        // tests do not depend on the locale.
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        // One wrong character refuses the whole text: "#12g" gives nullopt, not the value of its
        // first two digits. The test must precede the sum, where -1 would be cast to a huge
        // unsigned number.
        if (digit < 0) {
            return std::nullopt;
        }
        // #rgb stands for #rrggbb.
        value = value * (digits.size() == 3 ? 256 : 16) +
                static_cast<uint32_t>(digits.size() == 3 ? digit * 17 : digit);
    }
    // Zero is a proper result, black, which is why failure is told by nullopt and not by a special
    // number.
    return value;
}

}  // namespace zmf::preview
