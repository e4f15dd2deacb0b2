// Reading an RD-GL I stream: instructions as the driver sends them, and as the plotter
// accepts them (a missing ";" before the next mnemonic, CR LF between instructions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/byte_source.hpp"

namespace rdgl {

// What the parser found, one call per instruction (and per point of a coordinate list).
class InstructionHandler {
  public:
    virtual ~InstructionHandler() = default;
    virtual void initialise() = 0;                        // IN
    virtual void absolute() = 0;                          // PA
    virtual void speed(double cm_per_s) = 0;              // VS
    virtual void select_pen(std::optional<int> pen) = 0;  // SP, SPn
    virtual void line_type(int type) = 0;                 // L-1, L1, L2, L4
    virtual void pen(bool down) = 0;                      // PU, PD (before their points)
    virtual void point(double x, double y) = 0;           // each pair of PU or PD
    virtual void arc(double cx, double cy, double sweep, double chord) = 0;  // AA
    virtual void direction(double run, double rise) = 0;                     // DI
    virtual void slant(double tangent) = 0;                                  // SL
    virtual void size(double width_cm, double height_cm) = 0;                // SI
    // LB: the label's characters as JIS X 0208 codes (two-byte form) or single bytes.
    struct LabelChar {
        bool two_byte;
        uint16_t code;
    };
    virtual void label(const std::vector<LabelChar>& chars, bool complete) = 0;
    // Text that is no instruction this reader knows; it is passed over.
    virtual void skipped() = 0;
};

// Reads the whole stream in one pass, in fixed memory. Returns false on a read error.
bool parse_stream(zmf::ByteSource& input, InstructionHandler& handler);

}  // namespace rdgl
