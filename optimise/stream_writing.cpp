// Writing the optimised stream.
//
// The writer follows the plotter it writes for: the state instructions given last (as their
// texts, or not known), where the pen is, whether it is down, whether points are relative. An
// element gets the instructions whose text differs from what it needs (the pen, and for a path
// its line type and speed, for a label its speed, direction, slant and size, for a dashed run
// all of them), then a pen-up move to where it begins, then its own bytes as the input has
// them; a path drawn backwards, or a closed one from another vertex, gets its points in that
// order, as many to an instruction as the input had.
//
// The first element of the stream, and the first after each barrier, gets its pen-up move
// whatever the writer believes of the pen's place, and every state instruction it needs
// that the input has given, even where the text is the same: nothing is taken on trust
// across what the plotter did on its own.
#include "optimise/stream_writing.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "optimise/geometry.hpp"
#include "rdgl/words.hpp"

namespace zmf::optimise {

namespace {

using rdgl::words::kEndOfLine;

// A coordinate as the parser reads it back to the same value: whole numbers as they are,
// any other in the fewest digits that give it.
void append_number(std::string& out, double v) {
    char text[512];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (ec == std::errc{}) {
        out.append(text, end);
    }
}

void append_point(std::string& out, rdgl::Point p) {
    append_number(out, p.x);
    out += ',';
    append_number(out, p.y);
}

struct Field {
    ByteRange StateTexts::*text;
    uint8_t bit;
    // What IN sets, written where the input's text is none after an IN; empty where none
    // can be written (the plotter's own, which no instruction gives back).
    std::string_view fallback;
};

constexpr std::array<Field, 6> kFields = {{
    {&StateTexts::pen, kPenField, ""},
    {&StateTexts::speed, kSpeedField, ""},
    {&StateTexts::line_type, kLineTypeField, "L-1"},
    {&StateTexts::direction, kDirectionField, "DI1,0"},
    {&StateTexts::slant, kSlantField, "SL0"},
    {&StateTexts::size, kSizeField, ""},
}};

class Writer {
  public:
    explicit Writer(const Plot& plot) : plot_(plot) { have_.fill({"", false}); }

    void element(const Section& section, const Visit& visit) {
        const Element& e = section.elements[visit.element];
        const StateTexts& need = plot_.states[e.state];
        for (const Field& field : kFields) {
            if ((e.needs & field.bit) != 0) {
                set(field, need);
            }
        }
        bool rewritten = visit.reversed || visit.vertex != 0;
        rdgl::Point begin = entry_of(plot_, section, visit);
        if (fresh_ || !same_place(place_.position, begin)) {
            move_to(begin);
        }
        fresh_ = false;
        if (e.kind == ElementKind::label || e.kind == ElementKind::circle) {
            text(e.bytes);
        } else if (rewritten) {
            mode(false);
            points(e, visit);
        } else {
            mode(e.relative);
            if (!e.begins_with_pen_down && e.down_at_start && !place_.down) {
                out_ += rdgl::words::kPenDown;
                out_ += kEndOfLine;
                place_.down = true;
            }
            text(e.bytes);
        }
        place_.position = exit_of(plot_, section, visit);
        if (!e.keeps_pen_state) {
            place_.down = rewritten || e.down_at_finish;
        }
        if (!rewritten && e.kind != ElementKind::label && e.kind != ElementKind::circle) {
            place_.relative = e.relative_after;
        }
        // What the element's own bytes set, the plotter now has.
        if (e.state_after != e.state) {
            const StateTexts& after = plot_.states[e.state_after];
            for (const Field& field : kFields) {
                if (text_of(plot_, after.*field.text) != text_of(plot_, need.*field.text)) {
                    have_[index_of(field)] = resolved(field, after);
                }
            }
        }
    }

    // The plotter as the input has it at a barrier or at the end.
    void restore(uint32_t state, const PenPlace& place) {
        const StateTexts& need = plot_.states[state];
        for (const Field& field : kFields) {
            set(field, need);
        }
        if (!same_place(place_.position, place.position)) {
            move_to(place.position);
        }
        if (place.down != place_.down) {
            out_ += place.down ? rdgl::words::kPenDown : rdgl::words::kPenUp;
            out_ += kEndOfLine;
            place_.down = place.down;
        }
        mode(place.relative);
    }

    void barrier(const Barrier& b, const Section& next) {
        restore(b.state, b.place);
        text(b.bytes);
        // The barrier does to the plotter what it does to the input's.
        const StateTexts& after = plot_.states[next.state];
        for (const Field& field : kFields) {
            have_[index_of(field)] = resolved(field, after);
        }
        place_ = next.place;
        fresh_ = true;
    }

    std::string take() { return std::move(out_); }

  private:
    // A field's text as the plotter has it: the input's, the fallback where IN set it, or
    // not known.
    struct Have {
        std::string_view text;
        bool known;
    };

    static std::size_t index_of(const Field& field) {
        return static_cast<std::size_t>(&field - kFields.data());
    }

    Have resolved(const Field& field, const StateTexts& state) const {
        std::string_view text = text_of(plot_, state.*field.text);
        if (!text.empty()) {
            return {text, true};
        }
        if ((state.unknown & field.bit) != 0 || field.fallback.empty()) {
            return {"", false};
        }
        return {field.fallback, true};
    }

    // Writes the instruction the next element needs where the plotter has another (or, the
    // first after a barrier, where the input gave one). What the plotter had of its own
    // cannot be written, and is left as it is.
    void set(const Field& field, const StateTexts& need) {
        Have want = resolved(field, need);
        Have& have = have_[index_of(field)];
        if (!want.known) {
            return;
        }
        bool given = !text_of(plot_, need.*field.text).empty();
        if (have.known && have.text == want.text && !(fresh_ && given)) {
            return;
        }
        have = want;
        out_ += want.text;
        out_ += kEndOfLine;
    }

    void mode(bool relative) {
        if (relative != place_.relative) {
            out_ += relative ? rdgl::words::kPlotRelative : rdgl::words::kPlotAbsolute;
            out_ += kEndOfLine;
            place_.relative = relative;
        }
    }

    void move_to(rdgl::Point p) {
        mode(false);
        out_ += rdgl::words::kPenUp;
        append_point(out_, p);
        out_ += kEndOfLine;
        place_.position = p;
        place_.down = false;
    }

    void text(ByteRange range) { out_ += text_of(plot_, range); }

    // A path's points in the visit's order, after its entry: backwards from its finish, or,
    // for a closed one, round from the visit's vertex.
    void points(const Element& e, const Visit& visit) {
        std::vector<rdgl::Point> all = path_points(plot_, e);
        std::vector<rdgl::Point> drawn;
        std::size_t n = all.size() - 1;  // the last point is the finish
        if (visit.vertex != 0) {
            // Closed: all[n] == all[0]; round from the vertex, either way.
            for (std::size_t k = 1; k <= n; ++k) {
                std::size_t at =
                    visit.reversed ? (visit.vertex + n - k) % n : (visit.vertex + k) % n;
                drawn.push_back(all[at]);
            }
        } else {
            for (std::size_t k = n; k-- > 0;) {
                drawn.push_back(all[k]);
            }
        }
        if (drawn.empty()) {
            out_ += rdgl::words::kPenDown;
            out_ += kEndOfLine;
            return;
        }
        std::size_t per = std::max<uint32_t>(1, e.points_per_instruction);
        for (std::size_t done = 0; done < drawn.size(); done += per) {
            out_ += rdgl::words::kPenDown;
            for (std::size_t k = done; k < std::min(drawn.size(), done + per); ++k) {
                if (k > done) {
                    out_ += ',';
                }
                append_point(out_, drawn[k]);
            }
            out_ += kEndOfLine;
        }
    }

    const Plot& plot_;
    std::array<Have, kFields.size()> have_;
    PenPlace place_;
    bool fresh_ = true;
    std::string out_;
};

}  // namespace

std::string write_stream(const Plot& plot, const std::vector<std::vector<Visit>>& orders) {
    Writer writer(plot);
    bool drawn_since_barrier = false;
    for (std::size_t s = 0; s < plot.sections.size(); ++s) {
        const Section& section = plot.sections[s];
        for (const Visit& v : orders[s]) {
            writer.element(section, v);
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

}  // namespace zmf::optimise
