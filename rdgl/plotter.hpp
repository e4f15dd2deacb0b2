// The plotter as the preview models it: pen, position, line type and text settings, turning
// instructions into strokes, travel and labels, and counting what a plot costs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rdgl/stream_parser.hpp"
#include "rdgl/stroke_font.hpp"
#include "units/plotter_units.hpp"

namespace rdgl {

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
};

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
    long incomplete_labels = 0;
    long two_byte_characters = 0;
    // Seconds: pen-down moves at the speed in force, pen-up moves at kPenUpSpeed; they stop
    // growing at kMaxSeconds.
    double pen_down_seconds = 0;
    double pen_up_seconds = 0;
};

// Pen numbers above this one are counted together under it.
inline constexpr int kMaxPen = 256;

// Pen-up moves are taken at the fastest speed the plotter accepts, in cm/s.
inline constexpr double kPenUpSpeed = 42.0;
// The speed before any VS instruction, in cm/s.
inline constexpr double kDefaultSpeed = 10.0;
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

    const PlotStatistics& statistics() const { return stats_; }
    PlotterState state() const;
    // The estimated plotting time so far, in seconds.
    double seconds() const { return stats_.pen_down_seconds + stats_.pen_up_seconds; }

  private:
    void move_to(Point to);
    // Counts a move of the pen (down or up) from one point to another in the statistics.
    void count_move(Point from, Point to, bool down);
    // Draws a one-byte character's strokes from the character's origin; returns where the
    // pen is at the end.
    Point draw_glyph(const Glyph& glyph, Point origin);

    const StrokeFont* font_ = nullptr;
    bool draw_strokes_ = false;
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

}  // namespace rdgl
