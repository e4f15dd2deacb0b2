// Reading an RD-GL I stream: instructions as the driver sends them, and as the plotter
// accepts them (a missing ";" before the next mnemonic, CR LF between instructions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/byte_source.hpp"
#include "units/plotter_units.hpp"

namespace zmf::rdgl {

// What the parser found, one call per instruction (and per point of a coordinate list).
class InstructionHandler {
  public:
    virtual ~InstructionHandler() = default;
    virtual void initialise() = 0;  // IN
    // PA and PR, before their points (if any, which then come as point calls).
    virtual void absolute() = 0;                          // PA
    virtual void relative() = 0;                          // PR: points from the pen's place
    virtual void speed(double cm_per_s) = 0;              // VS
    virtual void select_pen(std::optional<int> pen) = 0;  // SP, SPn
    virtual void line_type(int type) = 0;                 // L-1, L1, L2, L4
    virtual void pen(bool down) = 0;                      // PU, PD (before their points)
    virtual void point(double x, double y) = 0;           // each pair of PU, PD, PA or PR
    virtual void arc(double cx, double cy, double sweep, double chord) = 0;  // AA
    // AR: an arc about the centre that lies (dx, dy) from the pen.
    virtual void relative_arc(double dx, double dy, double sweep, double chord) = 0;
    // CI: a circle of the radius about the pen, which comes back to it.
    virtual void circle(double radius, double chord) = 0;
    virtual void direction(double run, double rise) = 0;       // DI
    virtual void slant(double tangent) = 0;                    // SL
    virtual void size(double width_cm, double height_cm) = 0;  // SI
    // LB: each of the label's characters, as a JIS X 0208 code (two-byte form) or a single
    // byte, then the label's end: its ETX, or the end of the stream. A label has no length
    // limit, so its characters are handed on one at a time.
    struct LabelChar {
        bool two_byte;
        uint16_t code;
    };
    virtual void label_char(LabelChar c) = 0;
    virtual void label_end(bool complete) = 0;
    // Text that is no instruction this reader knows; it is passed over.
    virtual void skipped() = 0;
    // A mnemonic this reader does not know (or a known one with arguments it does not take,
    // or one in lower case): what it does to the plotter cannot be followed. Passed over as
    // skipped text.
    virtual void unknown(std::string_view /*mnemonic*/) { skipped(); }
    // A device-control sequence (device_control.hpp), with its letter: one whose effect is
    // known draws nothing and changes nothing of what the plotter draws; any other (or one
    // cut by the end of the stream, with known false) is passed over as skipped text.
    virtual void device_control(char /*letter*/, bool known) {
        if (!known) {
            skipped();
        }
    }
    // Where the next instruction (or passed-over text) begins: the offset of its first byte
    // in the stream, before the calls that it makes. A reader that keeps the stream's bytes
    // (the optimiser) cuts it into instructions by it.
    virtual void instruction_starts(std::uint64_t /*offset*/) {}
    // A place between instructions: after an instruction or passed-over text, and after each
    // blank or ";" between them (the stream's start and end too). A reader that cuts the
    // stream only where no instruction is open (the sender) takes its places from it.
    virtual void boundary(std::uint64_t /*offset*/) {}
};

// Plotter coordinates are signed 32-bit values; a number beyond them in a coordinate (PU, PD,
// PA, PR, the centre of AA and AR, the radius of CI) or a character size (SI, in centimetres) whose
// plotter units would be beyond them makes the instruction not understood.
inline constexpr double kMinCoordinate = -2147483648.0;
inline constexpr double kMaxCoordinate = 2147483647.0;
inline constexpr double kMaxSizeCm = kMaxCoordinate / zmf::units::kPlotterUnitsPerCm;

constexpr bool is_plotter_coordinate(double v) {
    return v >= kMinCoordinate && v <= kMaxCoordinate;
}

// Reads the whole stream in one pass, in fixed memory. Returns false on a read error.
bool parse_stream(zmf::io::ByteSource& input, InstructionHandler& handler);

}  // namespace zmf::rdgl
