// Polygons and their fill: D. The outline and every fill ring run from the first point to the
// last, with no closing segment added.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "numeric/extended.hpp"
#include "translator/ring_coordinate.hpp"
#include "translator/translator.hpp"

namespace zmf::translator {

namespace {

// A value left unset until it is written, for the tables made anew for every polygon (an
// Extended is otherwise set to 0 when it is made).
template <typename T>
union Unset {
    Unset() {}
    T value;
};

// Entry 0 holds the average of the points, entries 1 to count the mapped points; the rest
// are left unset (a table is made for every polygon).
struct PointTable {
    static constexpr std::size_t kMaxPoints = 21;
    std::array<PlotterPoint, kMaxPoints + 1> p;
    std::size_t count = 0;
};

// The rings of a fill: point i of ring j is the point list scaled by (K - j) / K about the
// centre, computed in exactly this order: difference, divided by K, times j, subtracted,
// truncated. The quotient of each point does not depend on the ring, so it is computed once
// per point, in extended precision as always: the very same value, so the very same bytes.
// The coordinates are kept in ring order, x and y of each point in turn.
class FillRings {
  public:
    FillRings(const PointTable& table, int32_t k) : values_(2 * table.count) {
        const PlotterPoint& c = table.p[0];
        bool small = true;
        for (std::size_t i = 1; i <= table.count; ++i) {
            set(2 * i - 2, table.p[i].x, numeric::sub32(table.p[i].x, c.x), k, small);
            set(2 * i - 1, table.p[i].y, numeric::sub32(table.p[i].y, c.y), k, small);
        }
        pairs_at_once_ = small;
    }

    // Ring j at out.
    void ring(int32_t j, int32_t* out) const {
#if defined(__SSE2__)
        if (pairs_at_once_) {
            for (std::size_t n = 0; n < values_; n += 2) {
                if (!ring_coordinate_pair(&base_double_[n], &step_double_[n], &exact_[n], j,
                                          &out[n])) {
                    out[n] = ring_coordinate_exact(base_[n], step_[n].value, j);
                    out[n + 1] = ring_coordinate_exact(base_[n + 1], step_[n + 1].value, j);
                }
            }
            return;
        }
#endif
        for (std::size_t n = 0; n < values_; ++n) {
            out[n] = ring_coordinate(base_[n], step_[n].value, step_double_[n], j);
        }
    }

  private:
    void set(std::size_t n, int32_t v, int32_t d, int32_t k, bool& small) {
        base_[n] = v;
        numeric::Extended step = numeric::Extended(d) / k;
        step_[n].value = step;
        base_double_[n] = v;
        step_double_[n] = step.to_double();
        exact_[n] =
            std::bit_cast<double>(ring_step_is_exact_in_double(step) ? ~uint64_t{0} : uint64_t{0});
        small = small && v > -kPairLimit && v < kPairLimit && d > -kPairLimit && d < kPairLimit;
    }

    // Coordinates and differences within this take the two-at-a-time path.
    static constexpr int32_t kPairLimit = int32_t{1} << 30;

    std::size_t values_;
    bool pairs_at_once_ = false;
    // Entries up to values_ only: a table is made for every polygon.
    std::array<int32_t, 2 * PointTable::kMaxPoints> base_;
    std::array<Unset<numeric::Extended>, 2 * PointTable::kMaxPoints> step_;
    std::array<double, 2 * PointTable::kMaxPoints> base_double_;
    std::array<double, 2 * PointTable::kMaxPoints> step_double_;
    // All bits set where the steps are exact in double precision.
    std::array<double, 2 * PointTable::kMaxPoints> exact_;
};

// The number of pen widths in the largest distance of a point from the centre along either
// axis, a half going up.
int32_t step_count(const PointTable& table, int16_t pen_width) {
    double m = 0.0;
    const PlotterPoint& c = table.p[0];
    for (std::size_t i = 1; i <= table.count; ++i) {
        double d = std::fabs(static_cast<double>(numeric::sub32(table.p[i].x, c.x)));
        if (m < d) {
            m = d;
        }
        double e = std::fabs(static_cast<double>(numeric::sub32(table.p[i].y, c.y)));
        if (m < e) {
            m = e;
        }
    }
    return numeric::trunc32(numeric::Extended(m) / pen_width + 0.5);
}

// Shrunken copies of the point list about its centre, about one pen width apart, from the
// outside in; the pen stays down from one ring to the next. Without a positive pen width or
// step count there is no ring to draw, and nothing is sent after the pen selection.
void fill_polygon(Translator& t, const PointTable& table) {
    select_pen(t, t.state.fill_color);
    int16_t w = t.settings.pen_width;
    if (w <= 0) {
        return;
    }
    int32_t k = step_count(table, w);
    if (k <= 0) {
        return;
    }
    FillRings rings(table, k);
    std::array<int32_t, 2 * PointTable::kMaxPoints + 2> ring;
    rings.ring(1, ring.data());
    send_pen_up(t, ring[0], ring[1]);
    // A ring of up to 21 points, written in one go: four numbers at a time where they have
    // four digits each, the rest one by one. The number of values is held apart from the
    // table, which the bytes written could be taken to change.
    const std::size_t values = 2 * table.count;
    const std::size_t longest = 2 + values * (numeric::kLongestDecimal + 1) + 2;
    for (int32_t j = 1; j < k && !t.out.failed(); ++j) {
        rings.ring(j, ring.data());
        t.out.send_in_place(longest, [&](char* at) {
            *at++ = 'P';
            *at++ = 'D';
            for (std::size_t n = 0; n < values;) {
                char digits[16];
                if (n + 4 <= values && numeric::four_digit_quad(&ring[n], digits)) {
                    for (int q = 0; q < 4; ++q) {
                        std::memcpy(at, digits + 4 * q, 4);
                        at[4] = ',';
                        at += 5;
                    }
                    n += 4;
                } else {
                    at = numeric::put_decimal_pair(at, ring[n], ring[n + 1]);
                    *at++ = ',';
                    n += 2;
                }
            }
            at[-1] = ';';
            *at++ = '\r';
            *at++ = '\n';
            return at;
        });
    }
}

void outline_polygon(Translator& t, const PointTable& table) {
    select_pen(t, t.state.line_color);
    send_pen_up(t, table.p[1].x, table.p[1].y);
    for (std::size_t i = 2; i <= table.count; ++i) {
        Instruction ins(t.out);
        ins.put(i == 2 ? words::kPenDown : ",").put_pair(table.p[i].x, table.p[i].y);
    }
    send(t, words::kEndOfLine);
}

// Reads the points the line carries, at most n of them; a longer count is cut to them.
void read_points(const Translator& t, const SplitLine& line, PointTable& table) {
    int32_t n = field_number(line, 1);
    std::size_t carried = line.field_count > 3 ? (line.field_count - 3) / 2 : 0;
    table.count =
        n <= 0 ? 0 : std::min({static_cast<std::size_t>(n), carried, PointTable::kMaxPoints});
    int32_t sum_x = 0;
    int32_t sum_y = 0;
    for (std::size_t i = 1; i <= table.count; ++i) {
        std::size_t at = 2 * i + 1;
        table.p[i] = map_point(t, field_number(line, at), field_number(line, at + 1));
        sum_x = numeric::add32(sum_x, table.p[i].x);
        sum_y = numeric::add32(sum_y, table.p[i].y);
    }
    if (table.count > 0) {
        int32_t count = static_cast<int32_t>(table.count);
        table.p[0] = {sum_x / count, sum_y / count};
    }
}

}  // namespace

void draw_polygon(Translator& t, const SplitLine& line) {
    close_point_list(t);
    PointTable table;
    read_points(t, line, table);
    if (table.count < 2) {
        return;
    }
    std::string_view flag = line.field(2);
    if (fill_wanted(t, flag)) {
        fill_polygon(t, table);
    }
    if (outline_wanted(t, flag)) {
        outline_polygon(t, table);
    }
}

}  // namespace zmf::translator
