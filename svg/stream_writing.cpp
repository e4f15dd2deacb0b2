// The stream's instructions.
#include "svg/stream_writing.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "rdgl/words.hpp"

namespace zmf::svg {

namespace {

namespace w = rdgl::words;

// Appends a drawing's instructions to a string that the caller owns. path() rounds and thins a
// line's points, has select() bring out its pen and any speed change, then writes the moves
// through put(). The writer keeps the pen and the speed last written, so neither is repeated while
// it stays the same. The constructor writes the opening, and finish() must be the last call.
int32_t unit(double v) {
    // Every point is inside the page by now; the clamp only keeps a rounding defined.
    return static_cast<int32_t>(std::lround(std::fmax(-2e9, std::fmin(2e9, v))));
}

void put_int(std::string& out, long v) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, v);
    (void)error;
    out.append(digits, end);
}

}  // namespace

StreamWriter::StreamWriter(std::string& out, const PenSpeeds& speeds) : out_(out), speeds_(speeds) {
    out_ += w::joined<w::kInitialize, w::kEndOfLine, w::kPlotAbsolute, w::kEndOfLine>;
}

void StreamWriter::select(int pen) {
    if (pen == pen_) {
        return;
    }
    out_ += w::kSelectPen;
    put_int(out_, pen);
    out_ += w::kEndOfLine;
    pen_ = pen;
    ++selections_;
    auto n = static_cast<std::size_t>(pen);
    double speed = speeds_.cm_s[n];
    // With pen 1 given 20 and pen 2 its own 40, pen 1 then pen 2 writes VS 20 and VS 40; pen 2
    // first writes none, as speed_ is still 0.
    if ((speeds_.given[n] || speed_ > 0) && speed > 0 && speed != speed_) {
        // As the table gives it: "20", "2.5".
        char digits[32];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, speed);
        (void)error;
        out_ += w::kVelocity;
        out_.append(digits, end);
        out_ += w::kEndOfLine;
        speed_ = speed;
    }
}

void StreamWriter::put(int32_t x, int32_t y) {
    put_int(out_, x);
    out_ += ',';
    put_int(out_, y);
}

double StreamWriter::path(int pen, const Polyline& line) {
    if (line.points.empty() || pen < 1 || pen > 8) {
        return 0;
    }
    struct Unit {
        int32_t x, y;
    };
    std::vector<Unit> points;
    points.reserve(line.points.size() + 1);
    auto add = [&](Vec p) {
        Unit u{unit(p.x), unit(p.y)};
        if (points.empty() || points.back().x != u.x || points.back().y != u.y) {
            points.push_back(u);
        }
    };
    for (Vec p : line.points) {
        add(p);
    }
    if (line.closed) {
        add(line.points.front());
    }
    // Judged by the points given, not those kept: two points that round together also leave one,
    // but are no dot.
    bool dot = line.points.size() == 1;
    if (points.size() < 2 && !dot) {
        return 0;
    }
    select(pen);
    ++paths_;
    out_ += w::kPenUp;
    put(points[0].x, points[0].y);
    out_ += w::kEndOfLine;
    double drawn = 0;
    if (dot) {
        out_ += w::kPenDown;
        put(points[0].x, points[0].y);
        out_ += w::kEndOfLine;
        return 0;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        // With 26 points, i = 1 to 24 fill one instruction and i = 25 opens a second.
        bool first = (i - 1) % kPointsPerInstruction == 0;
        out_ += first ? w::kPenDown : std::string_view(",");
        put(points[i].x, points[i].y);
        if (i % kPointsPerInstruction == 0 || i + 1 == points.size()) {
            out_ += w::kEndOfLine;
        }
        // Widened to double before subtracting, as the difference of two int32_t values can
        // overflow.
        drawn += length({static_cast<double>(points[i].x) - points[i - 1].x,
                         static_cast<double>(points[i].y) - points[i - 1].y});
    }
    return drawn;
}

void StreamWriter::finish() {
    out_ += w::joined<w::kPenUp, w::kEndOfLine>;
    out_ += w::kSelectPen;
    out_ += '0';
    out_ += w::kEndOfLine;
}

}  // namespace zmf::svg
