// The commands that initialise, end, pass text through, set state or move the raised pen:
// I, E, X, %, V, A, O, M and N.
#include "translator/translator.hpp"

namespace zmf::translator {

// I deliberately drops an open point list without its terminator: the plotter's own
// initialise instruction follows straight after the last coordinates.
void init_plotter(Translator& t, const SplitLine&) {
    TranslatorState& s = t.state;
    s.view_x = 0;
    s.view_y = 0;
    s.line_color = 0;
    s.fill_color = 7;
    s.polyline_open = false;
    s.pen_color = 7;
    send(t, words::joined<words::kInitialize, words::kEndOfLine>);
    send(t, words::joined<words::kPlotAbsolute, words::kEndOfLine>);
    Instruction ins(t.out);
    ins.put(words::kVelocity).put(t.settings.pen_speed).put(words::kEndOfLine);
}

void end_plot(Translator& t, const SplitLine&) {
    close_point_list(t);
    send(t, words::joined<words::kSelectPen, words::kEndOfLine>);
}

void send_raw(Translator& t, const SplitLine& line) {
    close_point_list(t);
    send(t, line.text());
}

void comment_line(Translator& t, const SplitLine&) {
    close_point_list(t);
}

void set_view(Translator& t, const SplitLine& line) {
    close_point_list(t);
    t.state.view_x = field_number(line, 1);
    t.state.view_y = field_number(line, 2);
}

void set_line_style(Translator& t, const SplitLine& line) {
    close_point_list(t);
    std::string_view type = line.field(1);
    if (!type.empty()) {
        switch (type[0]) {
            case '0':
                send(t, "L-1;\r\n");
                break;
            case '1':
                send(t, "L1;\r\n");
                break;
            case '2':
                send(t, "L2;\r\n");
                break;
            case '3':
                send(t, "L4;\r\n");
                break;
            default:
                break;
        }
    }
    int32_t color = field_number(line, 3);
    t.state.line_color = color;
    select_pen(t, color);
}

void set_fill_color(Translator& t, const SplitLine& line) {
    close_point_list(t);
    t.state.fill_color = field_number(line, 1);
}

void move_to(Translator& t, const SplitLine& line) {
    close_point_list(t);
    PlotterPoint p = map_point(t, field_number(line, 1), field_number(line, 2));
    t.state.cur_x = p.x;
    t.state.cur_y = p.y;
    send_pen_up(t, p.x, p.y);
}

void move_by(Translator& t, const SplitLine& line) {
    close_point_list(t);
    move_current_point(t, field_number(line, 1), field_number(line, 2));
    send_pen_up(t, t.state.cur_x, t.state.cur_y);
}

}  // namespace zmf::translator
