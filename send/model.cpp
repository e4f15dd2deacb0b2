// What puts a plotter into the state the stream left it in.
#include "send/model.hpp"

#include <charconv>
#include <cmath>

#include "rdgl/words.hpp"

namespace zmf::send {

namespace {

std::string number(double v) {
    double rounded = std::round(v * 1000) / 1000;
    // Whole values go out without a decimal point, and a tiny negative such as -0.0001 becomes
    // "0", not "-0". The bound keeps the cast within long long.
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) {
        return std::to_string(static_cast<long long>(rounded));
    }
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3).ptr;
    // 2.5 is printed as 2.500 and loses two zeros here; 12.3456, rounded to 12.346, loses none.
    while (end[-1] == '0') {
        --end;
    }
    return std::string(text, end);
}

}  // namespace

std::string resume_preamble(const rdgl::PlotterState& s) {
    std::string p(rdgl::words::joined<rdgl::words::kInitialize, rdgl::words::kEnd,
                                      rdgl::words::kPlotAbsolute, rdgl::words::kEnd>);
    auto put = [&p](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) {
            p += part;
        }
    };
    if (s.speed_given) {
        put({rdgl::words::kVelocity, number(s.speed), rdgl::words::kEnd});
    }
    if (s.pen > 0) {
        put({rdgl::words::kSelectPen, std::to_string(s.pen), rdgl::words::kEnd});
    }
    // IN sets solid lines, labels along the x axis, upright and at the size the paper gives;
    // only what the stream changed is set again.
    if (s.line_type != -1) {
        put({rdgl::words::kLineType, std::to_string(s.line_type), rdgl::words::kEnd});
    }
    if (s.direction_run != 1 || s.direction_rise != 0) {
        put({rdgl::words::kDirection, number(s.direction_run), ",", number(s.direction_rise),
             rdgl::words::kEnd});
    }
    if (s.slant != 0) {
        put({rdgl::words::kSlant, number(s.slant), rdgl::words::kEnd});
    }
    if (s.size_given) {
        put({rdgl::words::kSizeAbsolute, number(s.width_cm), ",", number(s.height_cm),
             rdgl::words::kEnd});
    }
    // The move is absolute (PA above), whatever the stream's mode; then its mode again.
    put({rdgl::words::kPenUp, number(s.position.x), ",", number(s.position.y), rdgl::words::kEnd});
    if (s.relative) {
        put({rdgl::words::kPlotRelative, rdgl::words::kEnd});
    }
    return p;
}

}  // namespace zmf::send
