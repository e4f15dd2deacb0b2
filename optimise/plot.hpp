// A plotter stream as the optimiser sees it: elements (what the pen draws from where it is
// put down until it is lifted or the state changes) in sections between barriers (what the
// plotter model cannot follow, which nothing moves across), and the state each one needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rdgl/plotter.hpp"

namespace rdgl::optimise {

// Bytes [begin, end) of the stream.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool empty() const { return begin == end; }
};

// The instructions that set what the plotter draws with, each as the stream wrote it (its
// text without the terminator and the line end), or empty where none has since the start
// (or since IN, for those that IN sets back).
struct StateTexts {
    ByteRange pen;
    ByteRange line_type;
    ByteRange speed;
    ByteRange direction;
    ByteRange slant;
    ByteRange size;
};

// Where the pen is, whether it is down, and whether points are read relative to it.
struct PenPlace {
    Point position{0, 0};
    bool down = false;
    bool relative = false;
};

struct Element {
    ByteRange bytes;  // its instructions, as the stream has them
    Point start{0, 0};
    Point finish{0, 0};
    uint32_t state = 0;  // index in Plot::states
    // The state where it ends: a dashed path that goes on after a state instruction that
    // changes neither its pen nor its line type holds that instruction.
    uint32_t state_after = 0;
    int line_type = -1;  // as the model has it
    // The pen number as selected (0: none in hand), which groups the elements.
    int pen = 0;
    // The most points that one of its PD instructions holds (written backwards, its points
    // go in instructions of this many).
    uint32_t points_per_instruction = 0;
    bool label = false;
    bool down_at_start = false;
    bool down_at_finish = false;
    bool relative = false;
    bool relative_after = false;  // a dashed path may go on across PA or PR
    // Its first instruction puts the pen down (PD): nothing needs to before it.
    bool begins_with_pen_down = false;
    // A solid polyline of whole plotter coordinates drawn with a pen, PD instructions only:
    // it may be drawn from its finish back to its start.
    bool reversible = false;
};

enum class BarrierKind {
    initialise,        // IN: sets the plotter back
    unknown,           // a mnemonic the model does not know, or arguments it does not take
    not_read,          // text that is no instruction (an escape sequence among them)
    label_control,     // a label with control characters that the model does not follow
    first_speed,       // the first VS after elements drawn at the plotter's own speed
    first_size,        // the first SI after labels drawn at the plotter's own size
    incomplete_label,  // a label without its end
};

struct Barrier {
    ByteRange bytes;
    BarrierKind kind = BarrierKind::unknown;
    std::string mnemonic;  // for an unknown instruction
    // The plotter as the input has it when the barrier begins, which the output restores.
    uint32_t state = 0;
    PenPlace place;
};

struct Section {
    std::vector<Element> elements;
    // (earlier, later) pairs of elements, in the section's order, of different pens whose
    // strokes touch or cross: the later one is drawn on top and must stay later.
    std::vector<std::pair<uint32_t, uint32_t>> on_top;
    // The plotter when the section begins.
    uint32_t state = 0;
    PenPlace place;
    int pen = 0;
    // Elements kept in the order the input has them (the index of strokes grew too large).
    bool keep_order = false;
    // What ends it: a barrier, or (none) the end of the stream.
    std::optional<Barrier> barrier;
};

struct Plot {
    std::string_view stream;
    std::vector<StateTexts> states;
    std::vector<Section> sections;
    // The plotter where the stream ends.
    uint32_t final_state = 0;
    PenPlace final_place;
    long elements = 0;
    long barriers = 0;
};

// The text of a state instruction (its bytes in the stream).
inline std::string_view text_of(const Plot& plot, ByteRange range) {
    return plot.stream.substr(range.begin, range.end - range.begin);
}

}  // namespace rdgl::optimise
