// Where the sender may put its own bytes (a query, an ENQ, a stop) between bytes of the
// stream: never between an ESC of the stream and the byte after it, as ESC K and ESC H switch
// a label between one- and two-byte characters and the plotter reads ESC followed by anything
// but "." as data; and never inside a device-control sequence of the stream (ESC . and its
// letter, and the parameters up to the ":" that ends them).
#pragma once

#include <cstddef>
#include <string_view>

namespace rdgl::send {

class EscapeTracker {
  public:
    // The longest prefix of bytes, at most limit long, after which a cut is clean (0 when
    // none is: the bytes begin with a pair or sequence longer than limit).
    std::size_t clean_prefix(std::string_view bytes, std::size_t limit) const;
    // The shortest prefix of bytes after which a cut is clean (0 when the bytes end first).
    std::size_t shortest_clean_prefix(std::string_view bytes) const;
    // Moves past bytes that have been sent.
    void advance(std::string_view bytes);
    // True when the bytes sent so far end at a clean place.
    bool clean() const { return state_ == State::plain; }

    // A device-control sequence's parameters are read up to its ":" or this many bytes.
    static constexpr std::size_t kLongestParameters = 64;

  private:
    enum class State { plain, after_escape, after_escape_dot, parameters };
    struct Step {
        State state;
        std::size_t parameter_bytes;
    };
    static Step next(Step step, char c);

    State state_ = State::plain;
    std::size_t parameter_bytes_ = 0;
};

}  // namespace rdgl::send
