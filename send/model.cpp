// What puts a plotter into the state the stream left it in.
#include "send/model.hpp"

#include <charconv>
#include <cmath>

#include "rdgl/words.hpp"

namespace rdgl::send {

namespace {

std::string number(double v) {
    double rounded = std::round(v * 1000) / 1000;
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) {
        return std::to_string(static_cast<long long>(rounded));
    }
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3).ptr;
    while (end[-1] == '0') {
        --end;
    }
    return std::string(text, end);
}

}  // namespace

std::string resume_preamble(const PlotterState& s) {
    std::string p(
        words::joined<words::kInitialize, words::kEnd, words::kPlotAbsolute, words::kEnd>);
    auto put = [&p](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) {
            p += part;
        }
    };
    if (s.speed_given) {
        put({words::kVelocity, number(s.speed), words::kEnd});
    }
    if (s.pen > 0) {
        put({words::kSelectPen, std::to_string(s.pen), words::kEnd});
    }
    // IN sets solid lines, labels along the x axis, upright and at the size the paper gives;
    // only what the stream changed is set again.
    if (s.line_type != -1) {
        put({words::kLineType, std::to_string(s.line_type), words::kEnd});
    }
    if (s.direction_run != 1 || s.direction_rise != 0) {
        put({words::kDirection, number(s.direction_run), ",", number(s.direction_rise),
             words::kEnd});
    }
    if (s.slant != 0) {
        put({words::kSlant, number(s.slant), words::kEnd});
    }
    if (s.size_given) {
        put({words::kSizeAbsolute, number(s.width_cm), ",", number(s.height_cm), words::kEnd});
    }
    // The move is absolute (PA above), whatever the stream's mode; then its mode again.
    put({words::kPenUp, number(s.position.x), ",", number(s.position.y), words::kEnd});
    if (s.relative) {
        put({words::kPlotRelative, words::kEnd});
    }
    return p;
}

}  // namespace rdgl::send
