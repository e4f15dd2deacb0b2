// What the plotter model says of the stream being sent.
#include "send/model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "io/byte_source.hpp"
#include "rdgl/stream_parser.hpp"
#include "rdgl/words.hpp"

namespace rdgl::send {

namespace {

class NoPicture : public DrawingSink {
  public:
    void stroke(int, int, Point, Point) override {}
    void travel(Point, Point) override {}
    void character(int, Point, const std::string&, double, double, double, double) override {}
};

// The stream up to a limit, in small reads; after each read the parser has taken every byte
// before it, so the plotter model's time then belongs to that offset.
class MeasuredSource : public zmf::ByteSource {
  public:
    MeasuredSource(const StreamFile& stream, uint64_t limit, const Plotter* plotter,
                   std::vector<std::pair<uint64_t, double>>* samples)
        : stream_(stream), limit_(limit), plotter_(plotter), samples_(samples) {
        step_ = std::max<uint64_t>(4096, limit / 2000);
    }

    ssize_t read(char* data, std::size_t size) override {
        if (samples_ != nullptr && offset_ >= next_sample_) {
            samples_->push_back({offset_, plotter_->seconds()});
            next_sample_ = offset_ + step_;
        }
        uint64_t left = limit_ - offset_;
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({size, left, 4096}));
        if (n == 0) {
            return 0;
        }
        long got = read_stream(stream_, offset_, data, n);
        if (got > 0) {
            offset_ += static_cast<uint64_t>(got);
        }
        return got;
    }

  private:
    const StreamFile& stream_;
    uint64_t limit_;
    const Plotter* plotter_;
    std::vector<std::pair<uint64_t, double>>* samples_;
    uint64_t offset_ = 0;
    uint64_t step_ = 4096;
    uint64_t next_sample_ = 0;
};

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

TimeTable TimeTable::of(const StreamFile& stream, const PenTable& pens) {
    NoPicture sink;
    Plotter plotter(sink);
    plotter.use_pen_table(pens);
    std::vector<std::pair<uint64_t, double>> samples;
    MeasuredSource source(stream, stream.size, &plotter, &samples);
    parse_stream(source, plotter);
    TimeTable table;
    for (const auto& [offset, seconds] : samples) {
        table.samples_.push_back({offset, seconds});
    }
    table.samples_.push_back({stream.size, plotter.seconds()});
    return table;
}

double TimeTable::at(uint64_t offset) const {
    auto after = std::upper_bound(samples_.begin(), samples_.end(), offset,
                                  [](uint64_t o, const Sample& s) { return o < s.offset; });
    if (after == samples_.begin()) {
        return 0;
    }
    auto before = after - 1;
    if (after == samples_.end() || after->offset == before->offset) {
        return before->seconds;
    }
    double share = static_cast<double>(offset - before->offset) /
                   static_cast<double>(after->offset - before->offset);
    return before->seconds + share * (after->seconds - before->seconds);
}

uint64_t TimeTable::drawn_after(double seconds) const {
    uint64_t drawn = 0;
    for (const Sample& s : samples_) {
        if (s.seconds > seconds) {
            break;
        }
        drawn = s.offset;
    }
    return drawn;
}

ResumePoint resume_point(const StreamFile& stream, uint64_t offset) {
    NoPicture sink;
    Plotter plotter(sink);
    MeasuredSource source(stream, offset, nullptr, nullptr);
    parse_stream(source, plotter);
    return {plotter.state(), plotter.unfollowed()};
}

PlotterState state_at(const StreamFile& stream, uint64_t offset) {
    return resume_point(stream, offset).state;
}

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
