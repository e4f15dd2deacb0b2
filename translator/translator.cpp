// The translator's entry, its dispatch on the command letter and the shared rules.
#include "translator/translator.hpp"

#include <algorithm>

#include "numeric/extended.hpp"
#include "translator/commands.hpp"

namespace zmf::translator {

// Finds the handler for a line's letter and runs it; the functions after it are the rules handlers
// share. Absolute points are offset in wrapping integers, then scaled in extended precision and
// truncated. The point-list flag and current colour in the state decide whether a terminator or
// pen change is sent.
void translate_command(Translator& t, const SplitLine& line) {
    if (CommandHandler handler = handler_of(line.letter)) {
        handler(t, line);
    }
}

namespace {

// The most common instruction of all, written in one go.
void send_move(Translator& t, std::string_view mnemonic, int32_t x, int32_t y) {
    t.out.send_in_place(kLongestMove, [&](char* p) { return put_move(p, mnemonic, x, y); });
}

}  // namespace

void send_pen_up(Translator& t, int32_t x, int32_t y) {
    send_move(t, words::kPenUp, x, y);
}
void send_pen_down(Translator& t, int32_t x, int32_t y) {
    send_move(t, words::kPenDown, x, y);
}

void close_point_list(Translator& t) {
    if (t.state.polyline_open) {
        t.state.polyline_open = false;
        send(t, words::kEndOfLine);
    }
}

int16_t pen_of(const Settings& settings, int32_t color) {
    // The unsigned mask keeps the index inside the eight entries even for a negative colour: -1
    // reads entry 7.
    return settings.pen_holder[static_cast<uint32_t>(color) & 7u];
}

void select_pen(Translator& t, int32_t color) {
    if (t.state.pen_color == color) {
        return;
    }
    t.state.pen_color = color;
    Instruction ins(t.out);
    ins.put(words::kSelectPen).put(pen_of(t.settings, color)).put(words::kEndOfLine);
}

int32_t offset_x(const Translator& t, int32_t x) {
    return numeric::add32(numeric::add32(x, t.state.view_x), t.settings.x_offset);
}

int32_t offset_y(const Translator& t, int32_t y) {
    // Subtracting y turns the axis over: with y_offset 29500 and no view origin, y 1000 gives
    // 28500, which scale 0.4 maps to 11400.
    return numeric::sub32(numeric::sub32(t.settings.y_offset, t.state.view_y), y);
}

PlotterPoint map_point(const Translator& t, int32_t x, int32_t y) {
    numeric::Extended scale = t.settings.scale;
    return {numeric::trunc32(numeric::Extended(offset_x(t, x)) * scale),
            numeric::trunc32(numeric::Extended(offset_y(t, y)) * scale)};
}

void move_current_point(Translator& t, int32_t dx, int32_t dy) {
    numeric::Extended scale = t.settings.scale;
    // The sum is truncated, not the displacement: from 10, dx -1 at scale 0.4 gives 9.6, stored as
    // 9. Offsets play no part in a relative move.
    t.state.cur_x =
        numeric::trunc32(numeric::Extended(t.state.cur_x) + numeric::Extended(dx) * scale);
    t.state.cur_y =
        numeric::trunc32(numeric::Extended(t.state.cur_y) - numeric::Extended(dy) * scale);
}

bool fill_wanted(const Translator& t, std::string_view flag) {
    if (flag.empty() || flag[0] != '1') {
        return false;
    }
    const Settings& s = t.settings;
    // Colour 7 depends on fill_white alone, so it can be filled even with fill_enabled off.
    return (s.fill_enabled && t.state.fill_color != 7) || (s.fill_white && t.state.fill_color == 7);
}

bool outline_wanted(const Translator& t, std::string_view flag) {
    // The last two cases ignore the flag, so a shape flagged '1' still gets its outline when
    // filling is disabled.
    return (!flag.empty() && flag[0] == '0') || t.state.line_color == t.state.fill_color ||
           !t.settings.fill_enabled;
}

}  // namespace zmf::translator
