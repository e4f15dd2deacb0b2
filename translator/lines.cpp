// Lines, line-to runs and points: L, T and P.
#include "translator/translator.hpp"

namespace zmf::translator {

void draw_line(Translator& t, const SplitLine& line) {
    close_point_list(t);
    select_pen(t, t.state.line_color);
    PlotterPoint from = map_point(t, field_number(line, 1), field_number(line, 2));
    PlotterPoint to = map_point(t, field_number(line, 3), field_number(line, 4));
    send_pen_up(t, from.x, from.y);
    send_pen_down(t, to.x, to.y);
}

// A run of T lines is one pen-down instruction that grows by one pair per line; the next
// command sends its terminator. A pen change never happens inside an open list.
void draw_line_to(Translator& t, const SplitLine& line) {
    TranslatorState& s = t.state;
    if (s.pen_color != s.line_color) {
        close_point_list(t);
        select_pen(t, s.line_color);
    }
    PlotterPoint p = map_point(t, field_number(line, 1), field_number(line, 2));
    s.cur_x = p.x;
    s.cur_y = p.y;
    Instruction ins(t.out);
    if (!s.polyline_open) {
        s.polyline_open = true;
        ins.put(words::kPenDown);
    } else {
        ins.put_byte(',');
    }
    ins.put_pair(p.x, p.y);
}

// P carries the raised pen over a point; it selects no pen and never lowers it.
void draw_point(Translator& t, const SplitLine& line) {
    close_point_list(t);
    PlotterPoint p = map_point(t, field_number(line, 1), field_number(line, 2));
    send_pen_up(t, p.x, p.y);
    send(t, words::joined<words::kPenUp, words::kEndOfLine>);
}

}  // namespace zmf::translator
