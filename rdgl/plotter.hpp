// The plotter as the preview models it: pen, position, line type and text settings, turning
// instructions into strokes, travel and labels, and counting what a plot costs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rdgl/pen_table.hpp"
#include "rdgl/stream_parser.hpp"
#include "rdgl/stroke_font.hpp"
#include "units/plotter_units.hpp"

namespace zmf::rdgl {

struct Point {
    double x;
    double y;
};

// A one-byte character as the stroke font draws it: which glyph, how it is sized, turned and
// leant (together they give its shape about its origin), and its strokes placed on the page,
// strokes[i] the points from stroke_ends[i - 1] (or 0) up to stroke_ends[i].
struct PlacedGlyph {
    const Glyph* glyph;
    double width;
    double height;
    double direction_deg;
    double slant;
    Point origin;
    std::span<const Point> points;
    std::span<const std::size_t> stroke_ends;
};

// Receives what the plotter draws, in plotter units with the y axis up.
class DrawingSink {
  public:
    virtual ~DrawingSink() = default;
    virtual void stroke(int pen, int line_type, Point from, Point to) = 0;
    virtual void travel(Point from, Point to) = 0;
    // A stroke-font character: by default, from its origin, the travel to each of its
    // strokes and the stroke's segments, solid, where a pen is in hand (pen > 0). A picture
    // may draw the same at once.
    virtual void glyph(int pen, const PlacedGlyph& placed);
    // One character at `at`: UTF-8 text, size in plotter units, direction in degrees
    // counterclockwise, slant as the tangent of the lean.
    virtual void character(int pen, Point at, const std::string& utf8, double width, double height,
                           double direction_deg, double slant) = 0;
    // Where the stroke font has the character just handed on as one, its strokes as placed
    // (for what must know where a character's ink lies).
    virtual void character_shape(int /*pen*/, const PlacedGlyph& /*placed*/) {}
};

// A box on the page, in plotter units.
struct Box {
    double x0, y0, x1, y1;
};

// The box a character's strokes lie in: the points of its glyph as placed.
Box glyph_box(const PlacedGlyph& placed);
// The box a character lies in where no glyph says (two-byte characters, or no stroke font):
// its cell, half a cell's width and height beyond it on every side for what a font may
// draw there, leant and turned as it is drawn.
Box cell_box(Point at, double width, double height, double direction_deg, double slant);

struct PlotStatistics {
    // Pen-down length in plotter units per pen; entry 0 is "no pen in hand", entry kMaxPen
    // holds every pen from kMaxPen up.
    std::vector<double> pen_down;
    double pen_up = 0;
    long pen_changes = 0;
    long labels = 0;
    long skipped = 0;
    // Instructions understood (a label counts once, at its end).
    long understood = 0;
    // Device-control sequences of known effect: they draw nothing, and alone make no plot.
    long device_controls = 0;
    long incomplete_labels = 0;
    long two_byte_characters = 0;
    // Seconds: pen-down moves at the speed in force (the pen's own before a VS, at most its
    // fastest), pen-up moves at the pen table's pen-up speed, each pen change at its time;
    // they stop growing at kMaxSeconds.
    double pen_down_seconds = 0;
    double pen_up_seconds = 0;
    double pen_change_seconds = 0;

    double seconds() const { return pen_down_seconds + pen_up_seconds + pen_change_seconds; }
};

// Pen numbers above this one are counted together under it.
inline constexpr int kMaxPen = 256;

// The slowest speed the model takes: a VS below it counts as it.
inline constexpr double kSlowestSpeed = 0.01;
// Times and lengths stop growing here (about 30,000 years), so that no figure overflows.
inline constexpr double kMaxSeconds = 1e12;
inline constexpr double kMaxLength = 1e18;

// What the plotter holds at a point of the stream: enough to put a plotter into that state.
struct PlotterState {
    int pen = 0;  // 0: none in hand
    bool down = false;
    Point position{0, 0};
    int line_type = -1;
    bool speed_given = false;  // false until a VS
    double speed = kDefaultSpeed;
    double direction_run = 1;
    double direction_rise = 0;
    double slant = 0;
    double width_cm = 0.19;
    double height_cm = 0.27;
    bool size_given = false;  // false until an SI, and again after IN
    bool relative = false;    // after PR, until PA or IN
};

// A time as people read an estimate: whole minutes and seconds ("7 min 40 s"), worked out in
// floating point so that no time can wrap; a negative or undefined time is 0.
std::string minutes_and_seconds(double seconds);

class Plotter : public InstructionHandler {
  public:
    explicit Plotter(DrawingSink& sink);

    void initialise() override;
    void absolute() override {
        ++stats_.understood;
        relative_ = false;
    }
    void relative() override {
        ++stats_.understood;
        relative_ = true;
    }
    void speed(double cm_per_s) override;
    void select_pen(std::optional<int> pen) override;
    void relative_arc(double dx, double dy, double sweep, double chord) override;
    void circle(double radius, double chord) override;
    void device_control(char letter, bool known) override;
    void unknown(std::string_view mnemonic) override;
    void line_type(int type) override {
        ++stats_.understood;
        line_type_ = type;
    }
    void pen(bool down) override {
        ++stats_.understood;
        down_ = down;
    }
    void point(double x, double y) override {
        move_to(relative_ ? Point{pos_.x + x, pos_.y + y} : Point{x, y});
    }
    void arc(double cx, double cy, double sweep, double chord) override;
    void direction(double run, double rise) override;
    void slant(double tangent) override {
        ++stats_.understood;
        slant_ = tangent;
    }
    void size(double width_cm, double height_cm) override;
    void label_char(LabelChar c) override;
    void label_end(bool complete) override;
    void skipped() override { ++stats_.skipped; }

    // One-byte labels as the plotter draws them, in the strokes of font (kept by the caller):
    // counted in the statistics as pen-down length and pen-up travel, and, where
    // draw_strokes, handed to the sink as strokes and travel instead of characters. Without
    // a font they are characters only, which take no time.
    void use_stroke_font(const StrokeFont* font, bool draw_strokes) {
        font_ = font;
        draw_strokes_ = draw_strokes;
    }
    // The pens' speeds and the time of a pen change, for the estimate.
    void use_pen_table(const PenTable& table) { table_ = table; }
    // Pen-down strokes with no pen in hand handed on too: as pen 0 after a selection of none
    // (SP0, SP), as pen -1 before any selection (whatever pen the plotter holds).
    void draw_without_pen(bool draw) { draw_without_pen_ = draw; }

    // The first instruction the model cannot follow (a mnemonic it does not know, one in
    // lower case, a device-control sequence of unknown effect, as "ESC . K"), or empty.
    const std::string& unfollowed() const { return unfollowed_; }

    const PlotStatistics& statistics() const { return stats_; }
    PlotterState state() const;
    // Parts of the state, for a reader that asks after every point.
    Point position() const { return pos_; }
    bool pen_down() const { return down_; }
    bool relative_mode() const { return relative_; }
    // The estimated plotting time so far, in seconds.
    double seconds() const { return stats_.seconds(); }

  private:
    void move_to(Point to);
    void draw_arc(double cx, double cy, double sweep, double chord);
    // Counts a move of the pen (down or up) from one point to another in the statistics.
    void count_move(Point from, Point to, bool down);
    // Draws a one-byte character's strokes from the character's origin; returns where the
    // pen is at the end.
    Point draw_glyph(const Glyph& glyph, Point origin);

    // The speed pen-down moves are taken at now.
    double drawing_speed() const;

    const StrokeFont* font_ = nullptr;
    bool draw_strokes_ = false;
    bool draw_without_pen_ = false;
    PenTable table_;
    std::string unfollowed_;
    bool pen_selected_ = false;
    // The last character's placed strokes, kept to spare an allocation per character.
    std::vector<Point> glyph_points_;
    std::vector<std::size_t> glyph_stroke_ends_;
    DrawingSink& sink_;
    PlotStatistics stats_;
    int pen_ = 0;
    bool down_ = false;
    Point pos_{0, 0};
    int line_type_ = -1;
    double speed_ = kDefaultSpeed;
    bool speed_given_ = false;
    double direction_run_ = 1;
    double direction_rise_ = 0;
    double direction_deg_ = 0;
    double slant_ = 0;
    // Character size in plotter units.
    double char_width_ = 0.19 * zmf::units::kPlotterUnitsPerCm;
    bool size_given_ = false;
    bool relative_ = false;
    double char_height_ = 0.27 * zmf::units::kPlotterUnitsPerCm;
};

}  // namespace zmf::rdgl
