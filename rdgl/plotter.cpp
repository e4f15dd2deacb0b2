// The plotter as the preview models it.
#include "rdgl/plotter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "rdgl/jis_text.hpp"

namespace zmf::rdgl {

namespace {

using zmf::units::kPlotterUnitsPerCm;
constexpr double kPi = std::numbers::pi;

// The length of a move. Most moves are along an axis; the rest are far from the limits of a
// double, where the sum of the squares neither overflows nor loses the shorter side, and one
// square root is as close as hypot; hypot serves the extremes.
double distance(Point a, Point b) {
    double dx = std::fabs(b.x - a.x);
    double dy = std::fabs(b.y - a.y);
    if (dy == 0) {
        return dx;
    }
    if (dx == 0) {
        return dy;
    }
    constexpr double kLarge = 1e150;
    constexpr double kSmall = 1e-150;
    if (dx < kLarge && dy < kLarge && dx > kSmall && dy > kSmall) {
        return std::sqrt(dx * dx + dy * dy);
    }
    return std::hypot(dx, dy);
}

// a + b, stopping at limit.
double capped_sum(double a, double b, double limit) {
    double sum = a + b;
    return sum < limit ? sum : limit;
}

}  // namespace

std::string minutes_and_seconds(double seconds) {
    if (!(seconds >= 0)) {
        seconds = 0;
    }
    double whole = std::round(seconds);
    double minutes = std::floor(whole / 60);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f min %02.0f s", minutes, whole - minutes * 60);
    return text;
}

Plotter::Plotter(DrawingSink& sink) : sink_(sink) {
    stats_.pen_down.assign(1, 0.0);
}

// The plotter's own initialisation: pen raised, solid lines, text settings back to their
// defaults. The pen in hand stays where it is.
void Plotter::initialise() {
    ++stats_.understood;
    down_ = false;
    line_type_ = -1;
    direction_deg_ = 0;
    direction_run_ = 1;
    direction_rise_ = 0;
    slant_ = 0;
    char_width_ = 0.19 * kPlotterUnitsPerCm;
    char_height_ = 0.27 * kPlotterUnitsPerCm;
    size_given_ = false;
    relative_ = false;
}

void Plotter::speed(double cm_per_s) {
    ++stats_.understood;
    if (cm_per_s > 0 && std::isfinite(cm_per_s)) {
        speed_ = std::max(cm_per_s, kSlowestSpeed);
        speed_given_ = true;
    }
}

PlotterState Plotter::state() const {
    PlotterState s;
    s.pen = pen_;
    s.down = down_;
    s.position = pos_;
    s.line_type = line_type_;
    s.speed_given = speed_given_;
    s.speed = speed_;
    s.direction_run = direction_run_;
    s.direction_rise = direction_rise_;
    s.slant = slant_;
    s.width_cm = char_width_ / kPlotterUnitsPerCm;
    s.height_cm = char_height_ / kPlotterUnitsPerCm;
    s.size_given = size_given_;
    s.relative = relative_;
    return s;
}

void Plotter::select_pen(std::optional<int> pen) {
    ++stats_.understood;
    pen_selected_ = true;
    int next = pen && *pen > 0 ? std::min(*pen, kMaxPen) : 0;
    if (next != pen_) {
        ++stats_.pen_changes;
        stats_.pen_change_seconds =
            capped_sum(stats_.pen_change_seconds, table_.pen_change_seconds, kMaxSeconds);
        pen_ = next;
    }
    if (static_cast<std::size_t>(pen_) >= stats_.pen_down.size()) {
        stats_.pen_down.resize(static_cast<std::size_t>(pen_) + 1, 0.0);
    }
}

double Plotter::drawing_speed() const {
    const Pen& pen = table_.pen(pen_);
    double speed = speed_given_ ? speed_ : pen.speed_cm_s;
    return std::max(std::min(speed, pen.max_speed_cm_s), kSlowestSpeed);
}

void Plotter::count_move(Point from, Point to, bool down) {
    double length = distance(from, to);
    if (!std::isfinite(length)) {
        length = 0;
    }
    if (down) {
        double& pen_length = stats_.pen_down[static_cast<std::size_t>(pen_)];
        pen_length = capped_sum(pen_length, length, kMaxLength);
        stats_.pen_down_seconds = capped_sum(
            stats_.pen_down_seconds, length / kPlotterUnitsPerCm / drawing_speed(), kMaxSeconds);
    } else {
        double speed = std::max(table_.pen_up_speed_cm_s, kSlowestSpeed);
        stats_.pen_up = capped_sum(stats_.pen_up, length, kMaxLength);
        stats_.pen_up_seconds =
            capped_sum(stats_.pen_up_seconds, length / kPlotterUnitsPerCm / speed, kMaxSeconds);
    }
}

void Plotter::move_to(Point to) {
    if (!std::isfinite(to.x) || !std::isfinite(to.y)) {
        ++stats_.skipped;
        return;
    }
    count_move(pos_, to, down_);
    if (down_) {
        if (pen_ > 0) {
            sink_.stroke(pen_, line_type_, pos_, to);
        } else if (draw_without_pen_) {
            sink_.stroke(pen_selected_ ? 0 : -1, line_type_, pos_, to);
        }
    } else {
        sink_.travel(pos_, to);
    }
    pos_ = to;
}

// The glyph in the character's body: its units scaled so that a capital M fills the
// character's width and the capitals its height, centred in the body, the baseline at the
// origin; leant by the slant, turned to the direction. Labels are drawn solid, whatever the
// line type. Between strokes, and from the origin to the first, the pen travels up.
Point Plotter::draw_glyph(const Glyph& glyph, Point origin) {
    double scale_x = char_width_ / kGlyphBodyWidth;
    double scale_y = char_height_ / kGlyphCapitalHeight;
    double angle = direction_deg_ * kPi / 180.0;
    double c = std::cos(angle);
    double s = std::sin(angle);
    auto place = [&](GlyphPoint p) {
        double x = char_width_ / 2 + p.x * scale_x;
        double y = (kGlyphBaseline - p.y) * scale_y;
        x += y * slant_;
        return Point{origin.x + x * c - y * s, origin.y + x * s + y * c};
    };
    glyph_points_.clear();
    glyph_stroke_ends_.clear();
    Point at = origin;
    for (const std::vector<GlyphPoint>& stroke : glyph.strokes) {
        Point start = place(stroke.front());
        count_move(at, start, false);
        glyph_points_.push_back(start);
        at = start;
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            Point next = place(stroke[i]);
            count_move(at, next, true);
            glyph_points_.push_back(next);
            at = next;
        }
        glyph_stroke_ends_.push_back(glyph_points_.size());
    }
    PlacedGlyph placed{&glyph, char_width_, char_height_,  direction_deg_,
                       slant_, origin,      glyph_points_, glyph_stroke_ends_};
    if (draw_strokes_) {
        sink_.glyph(pen_, placed);
    } else if (pen_ > 0) {
        sink_.character_shape(pen_, placed);
    }
    return at;
}

Box glyph_box(const PlacedGlyph& placed) {
    Box box{placed.origin.x, placed.origin.y, placed.origin.x, placed.origin.y};
    bool first = true;
    for (Point p : placed.points) {
        if (first) {
            box = {p.x, p.y, p.x, p.y};
            first = false;
        }
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
               std::max(box.y1, p.y)};
    }
    return box;
}

Box cell_box(Point at, double width, double height, double direction_deg, double slant) {
    double angle = direction_deg * kPi / 180.0;
    double c = std::cos(angle);
    double s = std::sin(angle);
    Box box{at.x, at.y, at.x, at.y};
    bool first = true;
    for (double u : {-0.5 * width, 1.5 * width}) {
        for (double v : {-0.5 * height, 1.5 * height}) {
            double x = u + v * slant;
            Point p{at.x + x * c - v * s, at.y + x * s + v * c};
            if (first) {
                box = {p.x, p.y, p.x, p.y};
                first = false;
            }
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
                   std::max(box.y1, p.y)};
        }
    }
    return box;
}

void DrawingSink::glyph(int pen, const PlacedGlyph& placed) {
    Point at = placed.origin;
    std::size_t begin = 0;
    for (std::size_t end : placed.stroke_ends) {
        travel(at, placed.points[begin]);
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (pen > 0) {
                stroke(pen, -1, placed.points[i - 1], placed.points[i]);
            }
        }
        at = placed.points[end - 1];
        begin = end;
    }
}

// The arc as the plotter draws it (AA, and AR about a centre from the pen): chords of the chord
// angle from the current position about the centre, the last one shorter where the sweep is no
// multiple of it.
void Plotter::arc(double cx, double cy, double sweep, double chord) {
    ++stats_.understood;
    draw_arc(cx, cy, sweep, chord);
}

void Plotter::relative_arc(double dx, double dy, double sweep, double chord) {
    ++stats_.understood;
    draw_arc(pos_.x + dx, pos_.y + dy, sweep, chord);
}

// The circle as the plotter draws it: the pen lifted to the radius's end along the x axis
// (the other way for a negative radius), put down for a full turn of chords about the pen's
// place, lifted back to it; then up or down as it was.
void Plotter::circle(double radius, double chord) {
    ++stats_.understood;
    Point centre = pos_;
    Point start{centre.x + radius, centre.y};
    bool was_down = down_;
    down_ = false;
    move_to(start);
    if (pos_.x == start.x && pos_.y == start.y) {
        down_ = true;
        draw_arc(centre.x, centre.y, 360, chord);
        down_ = false;
        move_to(centre);
    }
    down_ = was_down;
}

void Plotter::device_control(char letter, bool known) {
    if (known) {
        ++stats_.device_controls;
        return;
    }
    ++stats_.skipped;
    if (unfollowed_.empty()) {
        unfollowed_ = "ESC . ";
        unfollowed_ += letter >= '!' && letter <= '~' ? letter : '?';
    }
}

void Plotter::unknown(std::string_view mnemonic) {
    ++stats_.skipped;
    if (unfollowed_.empty()) {
        unfollowed_ = std::string(mnemonic);
    }
}

void Plotter::draw_arc(double cx, double cy, double sweep, double chord) {
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        ++stats_.skipped;
        return;
    }
    sweep = std::clamp(sweep, -360.0, 360.0);
    chord = std::clamp(std::fabs(chord), 0.5, 180.0);
    auto steps = static_cast<long>(std::ceil(std::fabs(sweep) / chord - 1e-9));
    if (steps <= 0) {
        return;
    }
    double sign = sweep < 0 ? -1.0 : 1.0;
    bool full_turn = std::fabs(std::fabs(sweep) - 360.0) < 1e-9;
    // Each chord turns the radius by the chord angle; the last one ends exactly at the end of
    // the sweep (where the arc began, for a full turn).
    double step = sign * chord * kPi / 180.0;
    double cos_step = std::cos(step);
    double sin_step = std::sin(step);
    Point first = pos_;
    double rx = pos_.x - cx;
    double ry = pos_.y - cy;
    for (long k = 1; k < steps; ++k) {
        double nx = rx * cos_step - ry * sin_step;
        ry = rx * sin_step + ry * cos_step;
        rx = nx;
        move_to({cx + rx, cy + ry});
    }
    if (full_turn) {
        move_to(first);
        return;
    }
    double end = sweep * kPi / 180.0;
    double fx = first.x - cx;
    double fy = first.y - cy;
    move_to({cx + fx * std::cos(end) - fy * std::sin(end),
             cy + fx * std::sin(end) + fy * std::cos(end)});
}

void Plotter::direction(double run, double rise) {
    ++stats_.understood;
    if (run == 0 && rise == 0) {
        return;
    }
    direction_run_ = run;
    direction_rise_ = rise;
    direction_deg_ = std::atan2(rise, run) * 180.0 / kPi;
}

void Plotter::size(double width_cm, double height_cm) {
    ++stats_.understood;
    char_width_ = width_cm * kPlotterUnitsPerCm;
    char_height_ = height_cm * kPlotterUnitsPerCm;
    size_given_ = true;
}

// Each character is drawn at the pen position, which then moves on by the plotter's own
// character cell, one and a half character widths along the direction.
void Plotter::label_char(LabelChar c) {
    stats_.two_byte_characters += c.two_byte ? 1 : 0;
    std::string text = c.two_byte ? jis_to_utf8(c.code) : byte_to_utf8(c.code);
    const Glyph* glyph = font_ != nullptr && !c.two_byte && c.code < 256
                             ? font_->glyph(static_cast<unsigned char>(c.code))
                             : nullptr;
    // Without a pen in hand the plotter goes through the motions and draws nothing.
    if (!text.empty() && pen_ > 0 && !(glyph != nullptr && draw_strokes_)) {
        sink_.character(pen_, pos_, text, char_width_, char_height_, direction_deg_, slant_);
    }
    double angle = direction_deg_ * kPi / 180.0;
    double step = 1.5 * char_width_;
    Point next{pos_.x + step * std::cos(angle), pos_.y + step * std::sin(angle)};
    if (glyph != nullptr && std::isfinite(next.x) && std::isfinite(next.y)) {
        // The pen ends where the plotter's does: at the next character's origin.
        Point end = draw_glyph(*glyph, pos_);
        count_move(end, next, false);
        if (draw_strokes_) {
            sink_.travel(end, next);
        }
    }
    pos_ = next;
}

void Plotter::label_end(bool complete) {
    ++stats_.understood;
    ++stats_.labels;
    if (!complete) {
        ++stats_.incomplete_labels;
    }
}

}  // namespace zmf::rdgl
