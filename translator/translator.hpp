// The metafile-to-plotter translator: its context, its entry and the rules that every
// command handler shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "numeric/integers.hpp"
#include "output/channel.hpp"
#include "rdgl/words.hpp"
#include "translator/glyph_cache.hpp"
#include "translator/instruction.hpp"
#include "translator/settings.hpp"
#include "translator/split_line_result.hpp"
#include "translator/state.hpp"

namespace zmf::translator {

namespace words = rdgl::words;

// Everything a handler works with: the run's settings, the drawing state and the channel.
struct Translator {
    const Settings& settings;
    TranslatorState state;
    output::Channel& out;
    // Computed text metrics, kept for speed only.
    GlyphCache glyphs;

    Translator(const Settings& s, output::Channel& channel) : settings(s), out(channel) {}
};

struct PlotterPoint {
    int32_t x;
    int32_t y;
};

// Runs the handler of the command letter; any other letter does nothing.
void translate_command(Translator& t, const SplitLine& line);

// ---- Shared rules -------------------------------------------------------------------------

// Sends literal text. An instruction formatted in place (Instruction) is sent when it goes
// out of scope, and always before any text sent after it.
inline void send(Translator& t, std::string_view text) {
    t.out.send_string(text);
}

// Sends "PU x,y;" or "PD x,y;" as a whole instruction.
void send_pen_up(Translator& t, int32_t x, int32_t y);
void send_pen_down(Translator& t, int32_t x, int32_t y);

// Sends the terminator of a pen-down list left open by T.
void close_point_list(Translator& t);

// The field value rule applied to fields[i]; a field the line does not carry reads as 0.
inline int32_t field_number(const SplitLine& line, std::size_t i) {
    return numeric::field_value(line.field(i));
}

// The plotter pen of a metafile colour; a colour outside 0 to 7 takes the pen of colour c & 7.
int16_t pen_of(const Settings& settings, int32_t color);

// Sends "SP" only when the pen in hand must change.
void select_pen(Translator& t, int32_t color);

// Sx = x + view_x + x_offset, the metafile x before scaling, in wrapping 32-bit arithmetic.
int32_t offset_x(const Translator& t, int32_t x);
// Sy = y_offset - view_y - y.
int32_t offset_y(const Translator& t, int32_t y);

// The absolute mapping of a metafile point to plotter units.
PlotterPoint map_point(const Translator& t, int32_t x, int32_t y);

// The relative mapping: moves the current point by a metafile displacement.
void move_current_point(Translator& t, int32_t dx, int32_t dy);

// The fill and outline tests of the shape commands, on their fill flag field.
bool fill_wanted(const Translator& t, std::string_view flag);
bool outline_wanted(const Translator& t, std::string_view flag);

// ---- Handlers, one per command letter ------------------------------------------------------

void init_plotter(Translator& t, const SplitLine& line);          // I
void end_plot(Translator& t, const SplitLine& line);              // E
void send_raw(Translator& t, const SplitLine& line);              // X
void comment_line(Translator& t, const SplitLine& line);          // %
void set_view(Translator& t, const SplitLine& line);              // V
void set_line_style(Translator& t, const SplitLine& line);        // A
void set_fill_color(Translator& t, const SplitLine& line);        // O
void move_to(Translator& t, const SplitLine& line);               // M
void move_by(Translator& t, const SplitLine& line);               // N
void draw_line(Translator& t, const SplitLine& line);             // L
void draw_line_to(Translator& t, const SplitLine& line);          // T
void draw_point(Translator& t, const SplitLine& line);            // P
void draw_rectangle(Translator& t, const SplitLine& line);        // B
void draw_circle(Translator& t, const SplitLine& line);           // C
void draw_polygon(Translator& t, const SplitLine& line);          // D
void set_font(Translator& t, const SplitLine& line);              // F
void draw_string(Translator& t, const SplitLine& line);           // S
void draw_two_byte_string(Translator& t, const SplitLine& line);  // K

}  // namespace zmf::translator
