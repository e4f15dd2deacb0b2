// A plotter stream as the optimiser sees it: elements (what the pen draws from where it is
// put down until it is lifted or the state changes) in sections between barriers (what nothing
// moves across), and the state each one needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "optimise/touching.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::optimise {

// Bytes [begin, end) of the stream.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool empty() const { return begin == end; }
};

// The state instructions an element may need, as bits.
enum StateField : uint8_t {
    kPenField = 1,
    kLineTypeField = 2,
    kSpeedField = 4,
    kDirectionField = 8,
    kSlantField = 16,
    kSizeField = 32,
    kEveryField = 63,
};

// The instructions that set what the plotter draws with, each as the stream wrote it (its
// text without the terminator and the line end), or empty where none has since the start
// (or since IN, for those that IN sets back). An empty one is either what IN sets (a field
// IN sets back, after an IN) or, among `unknown`, whatever the plotter had: none since the
// stream began, or since an instruction the model does not follow.
struct StateTexts {
    ByteRange pen;
    ByteRange line_type;
    ByteRange speed;
    ByteRange direction;
    ByteRange slant;
    ByteRange size;
    uint8_t unknown = kEveryField;
};

// Where the pen is, whether it is down, and whether points are read relative to it.
struct PenPlace {
    rdgl::Point position{0, 0};
    bool down = false;
    bool relative = false;
};

enum class ElementKind : uint8_t {
    path,        // PD instructions, arcs and PA or PR points drawn with the pen down
    label,       // one LB
    circle,      // one CI
    dashed_run,  // dashed paths of one pen and line type with what lies between them
};

struct Element {
    ByteRange bytes;  // its instructions, as the stream has them
    rdgl::Point start{0, 0};
    rdgl::Point finish{0, 0};
    uint32_t state = 0;        // index in Plot::states: what it needs
    uint32_t state_after = 0;  // what its own bytes leave
    int line_type = -1;        // as the model has it
    // The pen number as selected (0: none in hand), which groups the elements.
    int pen = 0;
    // The most points that one of its PD instructions holds (written backwards or from
    // another vertex, its points go in instructions of this many), and all of them.
    uint32_t points_per_instruction = 0;
    uint32_t points = 0;
    ElementKind kind = ElementKind::path;
    uint8_t needs = 0;  // the StateFields it is drawn with
    bool down_at_start = false;
    bool down_at_finish = false;
    bool relative = false;
    bool relative_after = false;
    // Its first instruction puts the pen down (PD): nothing needs to before it.
    bool begins_with_pen_down = false;
    // It leaves the pen up or down as it found it (a label, a circle).
    bool keeps_pen_state = false;
    // A solid polyline of whole plotter coordinates drawn with a pen, absolute PD
    // instructions only: it may be drawn from its finish back to its start, and, where it
    // ends where it began, from any of its vertices round.
    bool reversible = false;
    bool closed = false;
};

enum class BarrierKind : uint8_t {
    // Barriers whose effect the model knows: they only fix the order.
    initialise,      // IN: sets the plotter back
    device_control,  // a query or handshake setting (ESC . B and the like)
    first_state,     // the first VS, SP, L, DI, SL or SI after elements drawn with whatever
                     // the plotter had
    unplaced,        // drawing from where the pen stood when the stream began (or after what
                     // the model does not follow), up to where it is first put
    // Barriers the model cannot follow, and all after them up to the next IN.
    unknown,                 // a mnemonic the model does not know, or arguments it does not take
    lower_case,              // a mnemonic in lower case
    not_read,                // text that is no instruction
    unknown_device_control,  // a device-control sequence of unknown effect, or a cut one
    label_control,           // a label with control characters that the model does not follow
    incomplete_label,        // a label without its end
    cut,                     // an instruction cut by the end of the stream
};

// Whether the model knows what the barrier does to the plotter.
constexpr bool followed(BarrierKind kind) {
    return kind == BarrierKind::initialise || kind == BarrierKind::device_control ||
           kind == BarrierKind::first_state || kind == BarrierKind::unplaced;
}

struct Barrier {
    ByteRange bytes;
    BarrierKind kind = BarrierKind::unknown;
    std::string mnemonic;  // for an unknown instruction, or the state's instruction
    // The plotter as the input has it when the barrier begins, which the output restores.
    uint32_t state = 0;
    PenPlace place;
};

struct Section {
    std::vector<Element> elements;
    // What the elements draw (their strokes, and the boxes their characters lie in), with the
    // element each shape is of, in the input's order: where shapes of two pens touch, the
    // element drawn later stays later, on top.
    std::vector<Shape> shapes;
    std::vector<uint32_t> shape_owners;
    // The plotter when the section begins; its pen -1 where it is not known (no SP yet).
    uint32_t state = 0;
    PenPlace place;
    int pen = -1;
    // Elements kept in the order the input has them (the index of strokes grew too large).
    bool keep_order = false;
    // A dashed run goes on across the barrier before (its first element stays first) or the
    // one after (its last element stays last), so that its pattern goes on as it did.
    bool first_stays_first = false;
    bool last_stays_last = false;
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

}  // namespace zmf::optimise
