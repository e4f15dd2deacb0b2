// Polygons and their fill: D. The outline and every fill ring run from the first point to the
// last, with no closing segment added.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "translator/extended.hpp"
#include "translator/ring_coordinate.hpp"
#include "translator/translator.hpp"

namespace zmf {

namespace {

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
class FillRings {
  public:
    FillRings(const PointTable& table, int32_t k) : table_(table) {
        const PlotterPoint& c = table.p[0];
        for (std::size_t i = 1; i <= table.count; ++i) {
            step_x_[i] = Extended(sub32(table.p[i].x, c.x)) / k;
            step_y_[i] = Extended(sub32(table.p[i].y, c.y)) / k;
            step_x_double_[i] = step_x_[i].to_double();
            step_y_double_[i] = step_y_[i].to_double();
        }
    }

    PlotterPoint point(std::size_t i, int32_t j) const {
        return {ring_coordinate(table_.p[i].x, step_x_[i], step_x_double_[i], j),
                ring_coordinate(table_.p[i].y, step_y_[i], step_y_double_[i], j)};
    }

    // Ring j as the x and y of each point in turn, at out.
    void ring(int32_t j, int32_t* out) const {
        for (std::size_t i = 1; i <= table_.count; ++i) {
            PlotterPoint p = point(i, j);
            out[2 * i - 2] = p.x;
            out[2 * i - 1] = p.y;
        }
    }

  private:
    const PointTable& table_;
    std::array<Extended, PointTable::kMaxPoints + 1> step_x_{};
    std::array<Extended, PointTable::kMaxPoints + 1> step_y_{};
    // Entries 1 to count only, as the table's.
    std::array<double, PointTable::kMaxPoints + 1> step_x_double_;
    std::array<double, PointTable::kMaxPoints + 1> step_y_double_;
};

// The number of pen widths in the largest distance of a point from the centre along either
// axis, a half going up.
int32_t step_count(const PointTable& table, int16_t pen_width) {
    double m = 0.0;
    const PlotterPoint& c = table.p[0];
    for (std::size_t i = 1; i <= table.count; ++i) {
        double d = std::fabs(static_cast<double>(sub32(table.p[i].x, c.x)));
        if (m < d) {
            m = d;
        }
        double e = std::fabs(static_cast<double>(sub32(table.p[i].y, c.y)));
        if (m < e) {
            m = e;
        }
    }
    return trunc32(Extended(m) / pen_width + 0.5);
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
    PlotterPoint start = rings.point(1, 1);
    send_pen_up(t, start.x, start.y);
    // A ring of up to 21 points, written in one go: four numbers at a time where they have
    // four digits each, the rest one by one. The number of values is held apart from the
    // table, which the bytes written could be taken to change.
    const std::size_t values = 2 * table.count;
    const std::size_t longest = 2 + values * (kLongestDecimal + 1) + 2;
    std::array<int32_t, 2 * PointTable::kMaxPoints + 2> ring;
    for (int32_t j = 1; j < k && !t.out.failed(); ++j) {
        rings.ring(j, ring.data());
        t.out.send_in_place(longest, [&](char* at) {
            *at++ = 'P';
            *at++ = 'D';
            std::size_t n = 0;
            for (; n + 4 <= values; n += 4) {
                char digits[16];
                if (four_digit_quad(&ring[n], digits)) {
                    for (int q = 0; q < 4; ++q) {
                        std::memcpy(at, digits + 4 * q, 4);
                        at[4] = ',';
                        at += 5;
                    }
                    continue;
                }
                for (std::size_t q = n; q < n + 4; q += 2) {
                    at = put_decimal_pair(at, ring[q], ring[q + 1]);
                    *at++ = ',';
                }
            }
            for (; n < values; n += 2) {
                at = put_decimal_pair(at, ring[n], ring[n + 1]);
                *at++ = ',';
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
        ins.put(i == 2 ? "PD" : ",").put_pair(table.p[i].x, table.p[i].y);
    }
    send(t, ";\r\n");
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
        sum_x = add32(sum_x, table.p[i].x);
        sum_y = add32(sum_y, table.p[i].y);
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

}  // namespace zmf
