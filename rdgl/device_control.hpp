// The plotter's device-control sequences (ESC . and a letter, some with parameters up to a
// ":"), read one way for every reader of a stream: the sender, which must not put its own
// bytes inside one, the stream parser, which reads them as the plotter does, and through it
// the optimiser, which keeps them where they are.
//
// A sequence is ESC, ".", and its letter; the configuration (@), the handshake modes (H, I,
// N) and the output mode (M) take parameters (digits, ";" and blanks) up to the ":" that ends
// them, or up to kLongestParameters bytes. A byte that is no parameter ends the sequence
// before it and is read on its own. ESC followed by anything but "." is a pair of data bytes
// (ESC K and ESC H switch a label between one- and two-byte characters).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmf::rdgl::device_control {

// A sequence's parameters are read up to its ":" or this many bytes.
inline constexpr std::size_t kLongestParameters = 64;

// Whether the sequence of this letter takes parameters.
bool takes_parameters(char letter);

// Whether the plotter only answers the sequence or sets its handshake with it, drawing
// nothing and changing nothing of what it draws: the queries (A identification, B free space,
// E last error, L buffer size, O status, S configuration), the configuration and handshake
// settings (@, H, I, M, N), the handshake's reset (R) and the abort of a sequence (J). Any
// other (K discards what the plotter holds, Y and Z turn it on and off) has an effect on the
// drawing that a reader of the stream cannot follow.
bool known_effect(char letter);

// Where a reader stands after the bytes read so far.
struct Scan {
    enum class Phase : uint8_t {
        plain,       // outside any sequence or pair
        escape,      // after an ESC
        letter,      // after ESC .
        parameters,  // after the letter of one that takes parameters
    };
    Phase phase = Phase::plain;
    uint8_t parameter_bytes = 0;
    char letter = 0;

    // No sequence or pair is in progress: a clean place between the stream's bytes.
    bool clean() const { return phase == Phase::plain; }
};

// Whether byte c, read after the bytes that gave scan, belongs to the sequence or pair in
// progress (the byte that ends one included). False outside one, and for a byte that is no
// parameter: that one ends the sequence before it and is read on its own.
bool continues(Scan scan, char c);

// The scan after byte c.
Scan step(Scan scan, char c);

}  // namespace zmf::rdgl::device_control
