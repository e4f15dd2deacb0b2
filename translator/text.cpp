// Text output: S plots one-byte characters and K two-byte Shift_JIS characters, each as a
// label of its own, placed by the translator's own metrics rather than the plotter's spacing.

#include "translator/glyph_cache.hpp"
#include "translator/metrics.hpp"
#include "translator/sjis.hpp"
#include "translator/translator.hpp"

namespace zmf::translator {

namespace {

constexpr bool is_control(unsigned char c) {
    return c >= 0x01 && c <= 0x1F;
}

bool overstruck(char style) {
    return style == '1' || style == '3';
}

void send_size(Translator& t, float width, float height) {
    Instruction ins(t.out);
    ins.put(words::kSizeAbsolute)
        .put_fixed3(width)
        .put_byte(',')
        .put_fixed3(height)
        .put(words::kEndOfLine);
}

// "LBc" and the label's end, ETX, at p; returns the end.
char* put_label(char* p, char c) {
    p[0] = words::kLabel[0];
    p[1] = words::kLabel[1];
    p[2] = c;
    p[3] = words::kEtx;
    return p + 4;
}

void send_jis_label(Translator& t, uint16_t jis) {
    Instruction ins(t.out);
    ins.put(words::joined<words::kLabel, words::kTwoByteText>)
        .put_byte(static_cast<char>(jis >> 8));
    ins.put_byte(static_cast<char>(jis & 0xFF))
        .put(words::joined<words::kOneByteText, words::kEtxText>);
}

// Moves x along the text direction: x for direction 0, y for every other direction.
void step_along(const TranslatorState& s, PlotterPoint& p, int32_t d) {
    if (s.text_direction == 0) {
        p.x = numeric::add32(p.x, d);
    } else {
        p.y = numeric::add32(p.y, d);
    }
}

// The two bold copies, one and two pen widths along the text direction from `at`.
template <typename Label>
void send_overstrike(Translator& t, PlotterPoint at, Label label) {
    for (int copy = 0; copy < 2; ++copy) {
        step_along(t.state, at, t.settings.pen_width);
        send_pen_up(t, at.x, at.y);
        label();
    }
}

// Steps the current point by d along the text direction and sends the pen there.
void advance_current_point(Translator& t, int32_t d) {
    TranslatorState& s = t.state;
    PlotterPoint p{s.cur_x, s.cur_y};
    step_along(s, p, d);
    s.cur_x = p.x;
    s.cur_y = p.y;
    send_pen_up(t, s.cur_x, s.cur_y);
}

// Index of the next byte at or after i that is no control byte.
std::size_t skip_controls(std::string_view text, std::size_t i) {
    while (i < text.size() && is_control(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    return i;
}

}  // namespace

void draw_string(Translator& t, const SplitLine& line) {
    close_point_list(t);
    TranslatorState& s = t.state;
    send_pen_up(t, s.cur_x, s.cur_y);
    // The characters step along the text direction only: the coordinate across it is the
    // same in every move of the string, and is formatted once.
    bool along_x = s.text_direction == 0;
    numeric::DecimalText across(along_x ? s.cur_y : s.cur_x);
    int32_t along = along_x ? s.cur_x : s.cur_y;
    // "PU" to the point `to` along the text direction.
    auto put_pen_up = [&](char* p, int32_t to) __attribute__((always_inline)) {
        p[0] = 'P';
        p[1] = 'U';
        if (along_x) {
            p = numeric::put_decimal(p + 2, to);
            *p++ = ',';
            p = across.copy_to(p);
        } else {
            p = across.copy_to(p + 2);
            *p++ = ',';
            p = numeric::put_decimal(p, to);
        }
        p[0] = ';';
        p[1] = '\r';
        p[2] = '\n';
        return p + 3;
    };
    constexpr std::size_t kLongestPenUp =
        3 + numeric::kLongestDecimal + numeric::DecimalText::kCopySize + 3;
    bool bold = overstruck(s.font_style);
    int32_t pen_width = t.settings.pen_width;
    std::string_view text = line.text();
    for (std::size_t i = skip_controls(text, 0); i < text.size(); i = skip_controls(text, i + 1)) {
        char c = text[i];
        OneByteGlyph glyph = t.glyphs.get(s.font_kind, s.text_size, s.text_spacing, c);
        // The size, the label (and its two bold copies, each a pen width further along) and
        // the move to the next character, in one go.
        int32_t at = along;
        along = numeric::add32(along, glyph.step);
        t.out.send_in_place(OneByteGlyph::kSizeRoom + 3 * (4 + kLongestPenUp), [&](char* p) {
            p = put_label(glyph.put_size(p), c);
            if (bold) {
                for (int copy = 0; copy < 2; ++copy) {
                    at = numeric::add32(at, pen_width);
                    p = put_label(put_pen_up(p, at), c);
                }
            }
            return put_pen_up(p, along);
        });
    }
    (along_x ? s.cur_x : s.cur_y) = along;
}

// A pair that is no valid Shift_JIS character is drawn as the geta mark, so every label stays
// complete; a lone last byte is ignored. The lower-case Greek letters are drawn half as
// large again and moved back a quarter em.
void draw_two_byte_string(Translator& t, const SplitLine& line) {
    close_point_list(t);
    TranslatorState& s = t.state;
    send_pen_up(t, s.cur_x, s.cur_y);
    std::string_view text = line.text();
    for (std::size_t i = skip_controls(text, 0); i + 1 < text.size();
         i = skip_controls(text, i + 2)) {
        uint16_t code = static_cast<uint16_t>(static_cast<unsigned char>(text[i]) << 8 |
                                              static_cast<unsigned char>(text[i + 1]));
        uint16_t jis = sjis_to_jis(code);
        if (jis == 0) {
            jis = kGetaMark;
        }
        float advance = two_byte_advance(s.text_size);
        float width = size_in_cm(advance);
        float height = width;
        PlotterPoint at{s.cur_x, s.cur_y};
        if (is_small_greek(jis)) {
            width = greek_size(width);
            height = greek_size(height);
            step_along(s, at, numeric::sub32(0, greek_move_back(s.text_size)));
            send_pen_up(t, at.x, at.y);
        }
        send_size(t, width, height);
        send_jis_label(t, jis);
        if (overstruck(s.font_style)) {
            send_overstrike(t, at, [&] { send_jis_label(t, jis); });
        }
        advance_current_point(t, character_step(s.text_spacing, advance));
    }
}

}  // namespace zmf::translator
