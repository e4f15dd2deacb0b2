// The plotter stream of a drawing, as the converter writes its streams: IN; and PA; first,
// a pen selected (with its speed, VS, where the pen table gives one) only when it changes, each
// path as a pen-up move to its start and pen-down moves through its points in absolute plotter
// units, and at the end the pen lifted and put away (SP0;).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "svg/geometry.hpp"

namespace zmf::svg {

// The pens' speeds in cm/s, 1 to 8 (entry 0 unused): each pen's, and whether the pen table
// gave it (the others are the plotter's own).
struct PenSpeeds {
    std::array<double, 9> cm_s{};
    std::array<bool, 9> given{};
};

class StreamWriter {
  public:
    // After each pen selection, VS with the pen's speed where the table gave it one and the
    // plotter has another; a pen without one, selected after another's VS, gets its own
    // speed back. With no speed given, the stream has no VS.
    StreamWriter(std::string& out, const PenSpeeds& speeds);

    // Draws the path with the pen, its points rounded to whole plotter units (a closed path
    // back to its start). A path of one point is a dot; one whose points all round to one
    // point is left out. Returns the length drawn, in plotter units.
    double path(int pen, const Polyline& line);
    // The pen lifted and put away. Nothing may be drawn after.
    void finish();

    long pen_selections() const { return selections_; }
    long paths() const { return paths_; }

    // The most points in one pen-down instruction.
    static constexpr int kPointsPerInstruction = 24;

  private:
    void put(int32_t x, int32_t y);
    void select(int pen);

    std::string& out_;
    PenSpeeds speeds_;
    int pen_ = -1;
    // The speed the stream has set, or 0 where it has set none.
    double speed_ = 0;
    long selections_ = 0;
    long paths_ = 0;
};

}  // namespace zmf::svg
