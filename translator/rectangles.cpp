// Rectangles and their fill: B.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translator/translator.hpp"

namespace zmf::translator {

namespace {

// "PDl,b,r,b,r,t,l,t,l,b;" for a ring's five corners from its four edge values (left,
// bottom, right, top), each put at p by put(p, number), which returns the end.
template <typename Number, typename Put>
char* put_ring(char* p, const Number& l, const Number& b, const Number& r, const Number& t,
               Put put) {
    *p++ = 'P';
    *p++ = 'D';
    for (const Number* number : {&l, &b, &r, &b, &r, &t, &l, &t, &l, &b}) {
        p = put(p, *number);
        *p++ = ',';
    }
    p[-1] = ';';
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

// A ring from the digits of its four edge values, four bytes each.
void send_four_digit_ring(output::Channel& out, uint32_t l, uint32_t b, uint32_t r, uint32_t t) {
    out.send_in_place(2 + 10 * 5 + 2, [&](char* p) {
        return put_ring(p, l, b, r, t, [](char* at, uint32_t digits) {
            std::memcpy(at, &digits, 4);
            return at + 4;
        });
    });
}

// A ring from any four edge values. Each of them stands in it two or three times: each is
// formatted once and copied.
void send_ring(output::Channel& out, int32_t left, int32_t bottom, int32_t right, int32_t top) {
    const int32_t edges[4] = {left, bottom, right, top};
    char digits[16];
    if (numeric::four_digit_quad(edges, digits)) {
        uint32_t words[4];
        std::memcpy(words, digits, sizeof words);
        send_four_digit_ring(out, words[0], words[1], words[2], words[3]);
        return;
    }
    numeric::DecimalText l(left), b(bottom), r(right), t(top);
    out.send_in_place(2 + 10 * (numeric::DecimalText::kCopySize + 1) + 2, [&](char* p) {
        return put_ring(p, l, b, r, t, [](char* at, const numeric::DecimalText& number) {
            return number.copy_to(at);
        });
    });
}

// Concentric rectangles one pen width apart, from the edge inward. The pen stays down from
// one ring to the next. A pitch of 0 or less would never shrink the rectangle, so it draws
// no rings.
void fill_rectangle(Translator& t, PlotterPoint a, PlotterPoint b) {
    select_pen(t, t.state.fill_color);
    int32_t w = t.settings.pen_width;
    int32_t x_lo = numeric::add32(std::min(a.x, b.x), w);
    int32_t x_hi = numeric::sub32(std::max(a.x, b.x), w);
    int32_t y_lo = numeric::add32(std::min(a.y, b.y), w);
    int32_t y_hi = numeric::sub32(std::max(a.y, b.y), w);
    send_pen_up(t, x_lo, y_lo);
    if (w <= 0) {
        return;
    }
    // A refused write ends the run; no use computing rings nobody will receive.
#if defined(__SSE2__)
    // While all four edges have four digits, they are kept in the lanes of one register,
    // stepped and cut into digits together.
    __m128i edges = _mm_setr_epi32(x_lo, y_lo, x_hi, y_hi);
    const __m128i step = _mm_setr_epi32(w, w, -w, -w);
    __m128i digits;
    while (x_lo < x_hi && y_lo < y_hi && !t.out.failed() &&
           numeric::four_digit_lanes(edges, digits)) {
        send_four_digit_ring(t.out, static_cast<uint32_t>(_mm_cvtsi128_si32(digits)),
                             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(digits, 4))),
                             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(digits, 8))),
                             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(digits, 12))));
        edges = _mm_add_epi32(edges, step);
        x_lo = numeric::add32(x_lo, w);
        y_lo = numeric::add32(y_lo, w);
        x_hi = numeric::sub32(x_hi, w);
        y_hi = numeric::sub32(y_hi, w);
    }
#endif
    while (x_lo < x_hi && y_lo < y_hi && !t.out.failed()) {
        send_ring(t.out, x_lo, y_lo, x_hi, y_hi);
        x_lo = numeric::add32(x_lo, w);
        y_lo = numeric::add32(y_lo, w);
        x_hi = numeric::sub32(x_hi, w);
        y_hi = numeric::sub32(y_hi, w);
    }
}

// The outline starts at the first corner given and runs along x first.
void outline_rectangle(Translator& t, PlotterPoint a, PlotterPoint b) {
    select_pen(t, t.state.line_color);
    send_pen_up(t, a.x, a.y);
    Instruction ins(t.out);
    ins.put(words::kPenDown).put_pair(b.x, a.y).put_byte(',').put_pair(b.x, b.y);
    ins.put_byte(',').put_pair(a.x, b.y).put_byte(',').put_pair(a.x, a.y).put(words::kEndOfLine);
}

}  // namespace

void draw_rectangle(Translator& t, const SplitLine& line) {
    close_point_list(t);
    PlotterPoint a = map_point(t, field_number(line, 1), field_number(line, 2));
    PlotterPoint b = map_point(t, field_number(line, 3), field_number(line, 4));
    std::string_view flag = line.field(5);
    if (fill_wanted(t, flag)) {
        fill_rectangle(t, a, b);
    }
    if (outline_wanted(t, flag)) {
        outline_rectangle(t, a, b);
    }
}

}  // namespace zmf::translator
