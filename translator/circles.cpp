// Circles and their fill: C. Every circle is the plotter's own arc instruction, a full turn
// about the centre through the current pen position.
#include <cstring>
#include <string_view>

#include "numeric/extended.hpp"
#include "translator/translator.hpp"

namespace zmf::translator {

namespace {

// The end of every arc instruction: a full turn in steps of 5 degrees.
constexpr std::string_view kFullTurn = ",360,5;\r\n";

void send_full_arc(Translator& t, PlotterPoint centre) {
    Instruction ins(t.out);
    ins.put(words::kArcAbsolute).put_pair(centre.x, centre.y).put(kFullTurn);
}

// Concentric rings one pen width apart, from one pen width inside the outline down to the
// smallest that is still half a pen width. The start points come from the unrounded centre
// x (sx), not from the truncated one. A pitch of 0 or less would never shrink the ring, so it
// draws no rings.
void fill_circle(Translator& t, PlotterPoint centre, numeric::Extended sx, int32_t r) {
    select_pen(t, t.state.fill_color);
    send_pen_up(t, centre.x, centre.y);
    int16_t w = t.settings.pen_width;
    if (w <= 0) {
        return;
    }
    // Each ring is the move to its start and the arc about the centre, in one go; the
    // centre's numbers and the ring's height are the same in every ring, formatted once.
    numeric::DecimalText cx(centre.x), cy(centre.y);
    int32_t rr = numeric::sub32(r, w);
    int16_t half = static_cast<int16_t>(w / 2);
    while (rr >= half && !t.out.failed()) {
        int32_t start_x = numeric::trunc32(sx + rr);
        t.out.send_in_place(numeric::kLongestDecimal + 4 * numeric::DecimalText::kCopySize + 20,
                            [&](char* p) {
                                *p++ = 'P';
                                *p++ = 'D';
                                p = numeric::put_decimal(p, start_x);
                                *p++ = ',';
                                p = cy.copy_to(p);
                                *p++ = ';';
                                *p++ = '\r';
                                *p++ = '\n';
                                *p++ = 'A';
                                *p++ = 'A';
                                p = cx.copy_to(p);
                                *p++ = ',';
                                p = cy.copy_to(p);
                                std::memcpy(p, kFullTurn.data(), kFullTurn.size());
                                return p + kFullTurn.size();
                            });
        rr = numeric::sub32(rr, w);
    }
}

void outline_circle(Translator& t, PlotterPoint centre, numeric::Extended sx, int32_t r) {
    select_pen(t, t.state.line_color);
    send_pen_up(t, numeric::trunc32(sx + r), centre.y);
    send(t, words::joined<words::kPenDown, words::kEndOfLine>);
    send_full_arc(t, centre);
}

}  // namespace

void draw_circle(Translator& t, const SplitLine& line) {
    close_point_list(t);
    int32_t x = field_number(line, 1);
    int32_t y = field_number(line, 2);
    int32_t radius = field_number(line, 3);
    numeric::Extended scale = t.settings.scale;
    PlotterPoint centre = map_point(t, x, y);
    numeric::Extended sx = numeric::Extended(offset_x(t, x)) * scale;
    int32_t r = numeric::trunc32(numeric::Extended(radius) * scale);
    std::string_view flag = line.field(4);
    if (fill_wanted(t, flag)) {
        fill_circle(t, centre, sx, r);
    }
    if (outline_wanted(t, flag)) {
        outline_circle(t, centre, sx, r);
    }
}

}  // namespace zmf::translator
