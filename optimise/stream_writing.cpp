// Writing the optimised stream.
//
// The writer follows the plotter it writes for: the state instructions given last (as their
// texts), where the pen is, whether it is down, whether points are relative. An element
// gets only the instructions whose text differs from what it needs (the pen, and for a path
// its line type and speed, for a label its speed, direction, slant and size), then a pen-up
// move to where it begins, then its own bytes as the input has them; a path drawn backwards
// gets its points in reverse, as many to an instruction as the input had.
#include "optimise/stream_writing.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "io/byte_source.hpp"
#include "optimise/geometry.hpp"
#include "rdgl/stream_parser.hpp"
#include "rdgl/words.hpp"

namespace rdgl::optimise {

namespace {

using words::kEndOfLine;

// A coordinate as the parser reads it back to the same value: whole numbers as they are,
// any other in the fewest digits that give it.
void append_number(std::string& out, double v) {
    char text[512];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (ec == std::errc{}) {
        out.append(text, end);
    }
}

void append_point(std::string& out, Point p) {
    append_number(out, p.x);
    out += ',';
    append_number(out, p.y);
}

// The points of a path of PD instructions (absolute, as only those are reversed).
class PointList final : public InstructionHandler {
  public:
    std::vector<Point> points;
    void initialise() override {}
    void absolute() override {}
    void relative() override {}
    void speed(double) override {}
    void select_pen(std::optional<int>) override {}
    void line_type(int) override {}
    void pen(bool) override {}
    void point(double x, double y) override { points.push_back({x, y}); }
    void arc(double, double, double, double) override {}
    void direction(double, double) override {}
    void slant(double) override {}
    void size(double, double) override {}
    void label_char(LabelChar) override {}
    void label_end(bool) override {}
    void skipped() override {}
};

class Writer {
  public:
    explicit Writer(const Plot& plot) : plot_(plot) {}

    void element(const Element& e, bool reversed) {
        const StateTexts& need = plot_.states[e.state];
        set(&StateTexts::pen, need, "SP0");
        set(&StateTexts::speed, need, "");
        if (e.label) {
            set(&StateTexts::direction, need, "DI1,0");
            set(&StateTexts::slant, need, "SL0");
            set(&StateTexts::size, need, "");
        } else {
            set(&StateTexts::line_type, need, "L-1");
        }
        Point begin = reversed ? e.finish : e.start;
        if (!same_place(place_.position, begin)) {
            move_to(begin);
        }
        if (e.label) {
            text(e.bytes);
        } else if (reversed) {
            mode(false);
            backwards(e);
        } else {
            mode(e.relative);
            if (!e.begins_with_pen_down && e.down_at_start && !place_.down) {
                out_ += words::kPenDown;
                out_ += kEndOfLine;
            }
            text(e.bytes);
        }
        place_.position = reversed ? e.start : e.finish;
        place_.down = reversed || e.down_at_finish;
        if (!reversed && !e.label) {
            place_.relative = e.relative_after;
        }
        // What the element's own bytes set, the plotter now has.
        if (e.state_after != e.state) {
            const StateTexts& after = plot_.states[e.state_after];
            for (ByteRange StateTexts::*field :
                 {&StateTexts::pen, &StateTexts::line_type, &StateTexts::speed,
                  &StateTexts::direction, &StateTexts::slant, &StateTexts::size}) {
                if (text_of(plot_, after.*field) != text_of(plot_, need.*field)) {
                    texts_.*field = after.*field;
                }
            }
        }
    }

    // The plotter as the input has it at a barrier or at the end.
    void restore(uint32_t state, const PenPlace& place) {
        const StateTexts& need = plot_.states[state];
        set(&StateTexts::pen, need, "SP0");
        set(&StateTexts::line_type, need, "L-1");
        set(&StateTexts::speed, need, "");
        set(&StateTexts::direction, need, "DI1,0");
        set(&StateTexts::slant, need, "SL0");
        set(&StateTexts::size, need, "");
        if (!same_place(place_.position, place.position)) {
            move_to(place.position);
        }
        if (place.down != place_.down) {
            out_ += place.down ? words::kPenDown : words::kPenUp;
            out_ += kEndOfLine;
            place_.down = place.down;
        }
        mode(place.relative);
    }

    void barrier(const Barrier& b, const Section& next) {
        restore(b.state, b.place);
        text(b.bytes);
        // The barrier does to the plotter what it does to the input's.
        texts_ = plot_.states[next.state];
        place_ = next.place;
    }

    std::string take() { return std::move(out_); }

  private:
    // Writes the instruction the next element needs where it differs from the last one
    // written; one not given since the start is the fallback (the plotter's default), or,
    // where there is none, cannot be written and is left as it is.
    void set(ByteRange StateTexts::*field, const StateTexts& need, std::string_view fallback) {
        std::string_view want = text_of(plot_, need.*field);
        std::string_view have = text_of(plot_, texts_.*field);
        want = want.empty() ? fallback : want;
        have = have.empty() ? fallback : have;
        if (want == have) {
            return;
        }
        texts_.*field = need.*field;
        out_ += want;
        out_ += kEndOfLine;
    }

    void mode(bool relative) {
        if (relative != place_.relative) {
            out_ += relative ? words::kPlotRelative : words::kPlotAbsolute;
            out_ += kEndOfLine;
            place_.relative = relative;
        }
    }

    void move_to(Point p) {
        mode(false);
        out_ += words::kPenUp;
        append_point(out_, p);
        out_ += kEndOfLine;
        place_.position = p;
        place_.down = false;
    }

    void text(ByteRange range) { out_ += text_of(plot_, range); }

    void backwards(const Element& e) {
        PointList list;
        zmf::MemorySource source(text_of(plot_, e.bytes));
        parse_stream(source, list);
        std::vector<Point>& points = list.points;
        if (points.empty()) {
            out_ += words::kPenDown;
            out_ += kEndOfLine;
            return;
        }
        // From the finish: every point before it, then the start.
        points.pop_back();
        points.insert(points.begin(), e.start);
        std::size_t per = std::max<uint32_t>(1, e.points_per_instruction);
        for (std::size_t done = 0; done < points.size(); done += per) {
            out_ += words::kPenDown;
            for (std::size_t k = done; k < std::min(points.size(), done + per); ++k) {
                if (k > done) {
                    out_ += ',';
                }
                append_point(out_, points[points.size() - 1 - k]);
            }
            out_ += kEndOfLine;
        }
    }

    const Plot& plot_;
    StateTexts texts_;
    PenPlace place_;
    std::string out_;
};

}  // namespace

std::string write_stream(const Plot& plot, const std::vector<std::vector<Visit>>& orders) {
    Writer writer(plot);
    bool drawn_since_barrier = false;
    for (std::size_t s = 0; s < plot.sections.size(); ++s) {
        const Section& section = plot.sections[s];
        for (const Visit& v : orders[s]) {
            writer.element(section.elements[v.element], v.reversed);
            drawn_since_barrier = true;
        }
        if (section.barrier && s + 1 < plot.sections.size()) {
            writer.barrier(*section.barrier, plot.sections[s + 1]);
            drawn_since_barrier = false;
        }
    }
    // What the input leaves the plotter with: its last pen, and the pen where it ended. After
    // a barrier with nothing drawn since, the plotter is so already (and a barrier at the
    // very end may be text that whatever followed would join).
    const Section& last = plot.sections.back();
    bool changed_since = drawn_since_barrier || last.state != plot.final_state ||
                         !same_place(last.place.position, plot.final_place.position) ||
                         last.place.down != plot.final_place.down ||
                         last.place.relative != plot.final_place.relative;
    if (changed_since) {
        writer.restore(plot.final_state, plot.final_place);
    }
    return writer.take();
}

}  // namespace rdgl::optimise
