// Font settings: F sets the text state, selects the text pen and sends the direction and
// slant instructions. Size and spacing are only stored; S and K send the size per character.
#include "numeric/extended.hpp"
#include "translator/translator.hpp"
#include "units/plotter_units.hpp"

namespace zmf::translator {

namespace {

// The fixed values of the text instructions: labels along x or y, upright or slanted.
constexpr std::string_view kAlongX = "1,0";
constexpr std::string_view kAlongY = "0,1";
constexpr std::string_view kUpright = "0";
constexpr std::string_view kItalic = "0.15";

char first_char(std::string_view field) {
    return field.empty() ? '\0' : field[0];
}

// Hundredths of a size unit times the magnification factor: scale over its full-size value.
int32_t magnified(int32_t hundredths, float scale) {
    return numeric::trunc32(numeric::Extended(hundredths) * scale /
                            units::kPlotterUnitsPerMetafileUnit);
}

}  // namespace

void set_font(Translator& t, const SplitLine& line) {
    TranslatorState& s = t.state;
    s.font_kind = first_char(line.field(1));
    s.font_style = first_char(line.field(2));
    close_point_list(t);
    select_pen(t, field_number(line, 5));

    // The eight-value layout carries hundredths in fields 7 and 8; the older one whole size
    // units in fields 3 and 4, whose products keep only their low 16 bits.
    int32_t size = 0;
    int32_t spacing = 0;
    if (first_char(line.field(0)) == '8') {
        size = field_number(line, 7);
        spacing = field_number(line, 8);
    } else {
        size = numeric::wrap16(static_cast<uint32_t>(field_number(line, 3)) * 100u);
        spacing = numeric::wrap16(static_cast<uint32_t>(field_number(line, 4)) * 100u);
    }
    s.text_size = magnified(size, t.settings.scale);
    s.text_spacing = magnified(spacing, t.settings.scale);

    s.text_direction = field_number(line, 6);
    send(t, s.text_direction == 1 ? words::joined<words::kDirection, kAlongY, words::kEndOfLine>
                                  : words::joined<words::kDirection, kAlongX, words::kEndOfLine>);
    switch (s.font_style) {
        case '0':
        case '1':
            send(t, words::joined<words::kSlant, kUpright, words::kEndOfLine>);
            break;
        case '2':
        case '3':
            send(t, words::joined<words::kSlant, kItalic, words::kEndOfLine>);
            break;
        default:
            break;
    }
}

}  // namespace zmf::translator
