// What describes a plotter's pens, one value for every program that draws, times or orders a
// plot: each pen's colour, width, speed and fastest speed, the plotter's fastest pen-up move
// and the time a pen change takes. It goes from the settings (a command line, the station's
// plotter table, the print queue's options) to the preview, the optimiser and the sender's
// estimate alike.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "io/status.hpp"

namespace zmf::rdgl {

// The plotter family's own figures: the speed before any VS, and the fastest speeds it takes
// (VS1 to VS42), pen down and pen up, in cm/s.
inline constexpr double kDefaultSpeed = 10.0;
inline constexpr double kMaxPenDownSpeed = 42.0;
inline constexpr double kPenUpSpeed = 42.0;
// A pen put back into a carousel and another taken out, in seconds.
inline constexpr double kCarouselPenChangeSeconds = 4.0;

struct Pen {
    std::string color;                         // #rgb, #rrggbb or an SVG colour name
    double width_mm = 0.3;                     // the line it draws
    double speed_cm_s = kDefaultSpeed;         // the plotter's own pen-down speed, until a VS
    double max_speed_cm_s = kMaxPenDownSpeed;  // the fastest it draws: a faster VS is this
};

struct PenTable {
    // Pens 1 to 8; entry 0 serves every other pen number.
    std::array<Pen, 9> pens{{{"#808080"},
                             {"#000000"},
                             {"#ff0000"},
                             {"#00a000"},
                             {"#0000ff"},
                             {"#ff00ff"},
                             {"#00c0c0"},
                             {"#e0c000"},
                             {"#8b4513"}}};
    // Pen-up moves, at the plotter's fastest.
    double pen_up_speed_cm_s = kPenUpSpeed;
    // Each pen change (the first pen taken and the last put back among them).
    double pen_change_seconds = kCarouselPenChangeSeconds;

    // The pen of a number: its own for 1 to 8, entry 0's for any other.
    const Pen& pen(int number) const;
    Pen& pen(int number);
    // The widest of the pens, in millimetres.
    double widest_mm() const;
};

// The ranges the settings take.
inline constexpr double kMinWidthMm = 0.01;
inline constexpr double kMaxWidthMm = 10.0;
inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 1000.0;
inline constexpr double kMaxPenChangeSeconds = 3600.0;

// A decimal number (digits with at most one point; no sign, exponent or hex) from lowest to
// highest, or nothing.
std::optional<double> read_decimal(std::string_view text, double lowest, double highest);

// Each setting read by its option's rules; a failure says why ("'x' is no width in
// millimetres from 0.01 to 10"). pen is from 1 to 8, or 0 for every pen.
zmf::io::Status set_pen_width(PenTable& table, int pen, std::string_view mm);
zmf::io::Status set_max_speed(PenTable& table, int pen, std::string_view cm_per_s);
zmf::io::Status set_pen_speed(PenTable& table, int pen, std::string_view cm_per_s);
zmf::io::Status set_pen_up_speed(PenTable& table, std::string_view cm_per_s);
zmf::io::Status set_pen_change_time(PenTable& table, std::string_view seconds);

}  // namespace zmf::rdgl
