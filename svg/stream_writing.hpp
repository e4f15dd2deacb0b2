// The plotter stream of a drawing, as the converter writes its streams: IN; and PA; first,
// a pen selected (with its speed) only when it changes, each path as a pen-up move to its
// start and pen-down moves through its points in absolute plotter units, and at the end the
// pen lifted and put away (SP0;).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "svg/geometry.hpp"

namespace zmf::svg {

class StreamWriter {
  public:
    // speeds: cm/s for pens 1 to 8 (entry 0 unused); 0 where the pen keeps the speed it has.
    StreamWriter(std::string& out, const std::array<int, 9>& speeds);

    // Draws the path with the pen, its points rounded to whole plotter units (a closed path
    // back to its start). A path of one point is a dot; one whose points all round to one
    // point is left out. Returns the length drawn, in plotter units.
    double path(int pen, const Polyline& line);
    // The pen lifted and put away. Nothing may be drawn after.
    void finish();

    long pen_selections() const { return selections_; }

    // The most points in one pen-down instruction.
    static constexpr int kPointsPerInstruction = 24;

  private:
    void put(int32_t x, int32_t y);
    void select(int pen);

    std::string& out_;
    std::array<int, 9> speeds_;
    int pen_ = -1;
    int speed_ = 0;
    long selections_ = 0;
};

}  // namespace zmf::svg
