// Reading a plotter stream into elements, sections and barriers.
//
// The parser says where each instruction begins; the model (rdgl::Plotter) follows the pen
// through it. An instruction is, by the calls it makes: a state instruction (SP, L, VS, DI,
// SL, SI; PA and PR), travel (PU, an arc drawn with the pen up), part of a path (PD, an arc
// drawn with the pen down: consecutive ones make one element), a label (an element of its
// own), or a barrier (what the model does not follow). Each stroke is tested against the
// strokes of the section before it, in an R-tree: one of another pen that comes near it
// makes the later element stay on top.
#include "optimise/plot_reading.hpp"

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "optimise/geometry.hpp"
#include "rdgl/words.hpp"
#include "units/plotter_units.hpp"

namespace rdgl::optimise {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<IndexPoint>;
// A stroke drawn in the section, as its box and the element it belongs to, and which of the
// box's diagonals it is; or (area) the box a character may take.
enum class Shape : uint8_t { rising, falling, area };
using Entry = std::tuple<Box, uint32_t, Shape>;

enum class Kind {
    none,
    initialise,
    mode,
    speed,
    pen,
    line_type,
    direction,
    slant,
    size,
    travel,
    path,
    label,
};

Box box_around(Point a, Point b, double margin) {
    return Box(IndexPoint(std::fmin(a.x, b.x) - margin, std::fmin(a.y, b.y) - margin),
               IndexPoint(std::fmax(a.x, b.x) + margin, std::fmax(a.y, b.y) + margin));
}

bool whole_coordinate(double v) {
    return is_plotter_coordinate(v) && v == std::trunc(v);
}

PenPlace place_of(const PlotterState& s) {
    return {s.position, s.down, s.relative};
}

class PlotReader final : public InstructionHandler, public DrawingSink {
  public:
    PlotReader(std::string_view stream, const ReadingOptions& options)
        : stream_(stream), options_(options), model_(*this) {
        plot_.stream = stream;
        intern(StateTexts{});
        // Two pens' strokes touch where they come within the sum of their half widths; the
        // preview's thin pens have square ends, which reach a half width diagonally.
        touch_ = options.pen_width_mm * zmf::units::kPlotterUnitsPerMm * std::sqrt(2.0) + 1;
        begin_section();
    }

    Plot finish() {
        end_instruction(stream_.size());
        close_path(stream_.size());
        plot_.final_state = state_;
        plot_.final_place = place_of(model_.state());
        drop_dangling();
        plot_.sections.push_back(std::move(section_));
        return std::move(plot_);
    }

    void instruction_starts(uint64_t offset) override {
        end_instruction(offset);
        begin_ = offset;
        before_ = model_.state();
        kind_ = Kind::none;
        not_understood_ = false;
        incomplete_label_ = false;
        mnemonic_.clear();
        points_ = 0;
    }

    void initialise() override {
        mark(Kind::initialise);
        model_.initialise();
    }
    void absolute() override {
        mark(Kind::mode);
        model_.absolute();
    }
    void relative() override {
        mark(Kind::mode);
        model_.relative();
    }
    void speed(double cm_per_s) override {
        mark(Kind::speed);
        model_.speed(cm_per_s);
    }
    void select_pen(std::optional<int> pen) override {
        mark(Kind::pen);
        selected_pen_ = pen && *pen > 0 ? *pen : 0;
        model_.select_pen(pen);
    }
    void line_type(int type) override {
        mark(Kind::line_type);
        model_.line_type(type);
    }
    void pen(bool down) override {
        mark(down ? Kind::path : Kind::travel);
        if (down) {
            open_path(true);
        }
        model_.pen(down);
    }
    void point(double x, double y) override {
        ++points_;
        model_.point(x, y);
    }
    void arc(double cx, double cy, double sweep, double chord) override {
        if (before_.down) {
            mark(Kind::path);
            open_path(false);
            arc_ = true;
        } else {
            mark(Kind::travel);
        }
        model_.arc(cx, cy, sweep, chord);
    }
    void direction(double run, double rise) override {
        mark(Kind::direction);
        model_.direction(run, rise);
    }
    void slant(double tangent) override {
        mark(Kind::slant);
        model_.slant(tangent);
    }
    void size(double width_cm, double height_cm) override {
        mark(Kind::size);
        model_.size(width_cm, height_cm);
    }
    void label_char(LabelChar c) override {
        open_label();
        model_.label_char(c);
    }
    void label_end(bool complete) override {
        open_label();
        incomplete_label_ = !complete;
        model_.label_end(complete);
    }
    void skipped() override {
        not_understood_ = true;
        model_.skipped();
    }
    void unknown(std::string_view mnemonic) override {
        not_understood_ = true;
        mnemonic_ = std::string(mnemonic);
        model_.skipped();
    }

    void stroke(int /*pen*/, int /*line_type*/, Point from, Point to) override {
        Element& e = section_.elements.back();
        if (!whole_coordinate(to.x) || !whole_coordinate(to.y)) {
            e.reversible = false;
        }
        index(from, to, false);
    }
    void travel(Point /*from*/, Point /*to*/) override {}
    void character(int /*pen*/, Point at, const std::string& /*utf8*/, double width, double height,
                   double /*direction_deg*/, double slant) override {
        // Every glyph lies within this much of its origin, whatever its direction: a
        // character's body, its descenders and accents, and its slant.
        double reach = 1.5 * (std::fabs(width) + std::fabs(height)) * (1 + std::fabs(slant));
        if (std::isfinite(reach)) {
            index({at.x - reach, at.y - reach}, {at.x + reach, at.y + reach}, true);
        } else {
            section_.keep_order = true;
        }
    }

  private:
    void mark(Kind kind) {
        if (kind_ == Kind::none) {
            kind_ = kind;
        }
    }

    // Pairs that name an element given up (its only instruction became a barrier).
    void drop_dangling() {
        std::erase_if(section_.on_top, [&](const std::pair<uint32_t, uint32_t>& p) {
            return p.second >= section_.elements.size();
        });
    }

    void begin_section() {
        section_ = Section{};
        section_.state = state_;
        section_.place = place_of(model_.state());
        section_.pen = pen_;
        index_.clear();
        reported_.clear();
        path_open_ = false;
        travel_only_since_path_ = false;
    }

    // The stroke (or a character's box) against those of other pens before it.
    void index(Point a, Point b, bool area) {
        if (section_.keep_order) {
            return;
        }
        if (!finite(a) || !finite(b)) {
            section_.keep_order = true;
            return;
        }
        auto id = static_cast<uint32_t>(section_.elements.size() - 1);
        auto check = [&](const Entry& entry) {
            const auto& [box, element, shape] = entry;
            if (section_.elements[element].pen == pen_ || element == id ||
                reported_[element] == id + 1) {
                return;
            }
            if (shape != Shape::area && !area) {
                const IndexPoint& lo = box.min_corner();
                const IndexPoint& hi = box.max_corner();
                bool rising = shape == Shape::rising;
                Point c{lo.get<0>(), rising ? lo.get<1>() : hi.get<1>()};
                Point d{hi.get<0>(), rising ? hi.get<1>() : lo.get<1>()};
                if (segment_distance(c, d, a, b) > touch_) {
                    return;
                }
            }
            reported_[element] = id + 1;
            section_.on_top.emplace_back(element, id);
        };
        index_.query(bgi::intersects(box_around(a, b, touch_)),
                     boost::make_function_output_iterator(check));
        bool rising = (a.x <= b.x) == (a.y <= b.y);
        index_.insert({box_around(a, b, 0), id,
                       area ? Shape::area : (rising ? Shape::rising : Shape::falling)});
        if (index_.size() > options_.max_indexed_strokes) {
            section_.keep_order = true;
            index_.clear();
        }
    }

    Element& new_element() {
        Element& e = section_.elements.emplace_back();
        reported_.push_back(0);
        ++plot_.elements;
        e.bytes.begin = begin_;
        e.start = before_.position;
        e.state = state_;
        e.pen = pen_;
        e.down_at_start = before_.down;
        e.relative = before_.relative;
        return e;
    }

    // A PD or an arc with the pen down goes on with the open path, or with the last one where
    // a dashed path goes on from where it ended with its pen and line type (the plotter, and
    // the preview, carry on its dashes across the pen-up move, PA or PR, and a state
    // instruction that changes neither); otherwise it begins one.
    void open_path(bool pen_down) {
        if (path_open_) {
            return;
        }
        if (!section_.elements.empty()) {
            const Element& last = section_.elements.back();
            if (travel_only_since_path_ && !last.label && last.pen == pen_ &&
                before_.line_type != -1 && last.line_type == before_.line_type &&
                same_place(last.finish, before_.position)) {
                path_open_ = true;
                return;
            }
        }
        Element& e = new_element();
        e.begins_with_pen_down = pen_down;
        e.line_type = before_.line_type;
        e.reversible = pen_ > 0 && before_.line_type == -1 && !before_.relative &&
                       whole_coordinate(e.start.x) && whole_coordinate(e.start.y);
        path_open_ = true;
    }

    void close_path(uint64_t at) {
        if (!path_open_) {
            return;
        }
        path_open_ = false;
        travel_only_since_path_ = true;
        Element& e = section_.elements.back();
        e.bytes.end = at;
        e.state_after = state_;
        e.relative_after = before_.relative;
        if (e.bytes.empty()) {
            section_.elements.pop_back();
            reported_.pop_back();
            --plot_.elements;
        }
    }

    void open_label() {
        if (kind_ == Kind::label) {
            return;
        }
        kind_ = Kind::label;
        close_path(begin_);
        Element& e = new_element();
        e.label = true;
    }

    // A label's bytes hold control characters (other than the change of character set)
    // whose effect on the pen the model does not follow.
    bool label_has_control(uint64_t end) const {
        bool two_byte = false;
        for (uint64_t i = begin_ + 2; i < end; ++i) {
            auto c = static_cast<unsigned char>(stream_[i]);
            if (c == static_cast<unsigned char>(words::kEtx)) {
                return false;
            }
            if (c == static_cast<unsigned char>(words::kEsc) && i + 1 < end &&
                (stream_[i + 1] == 'K' || stream_[i + 1] == 'H')) {
                two_byte = stream_[i + 1] == 'K';
                ++i;
            } else if (two_byte) {
                ++i;
            } else if (c < 0x20) {
                return true;
            }
        }
        return false;
    }

    // The instruction's text without its terminator and line end.
    ByteRange text(uint64_t end) const {
        while (end > begin_) {
            char c = stream_[end - 1];
            if (c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                break;
            }
            --end;
        }
        return {begin_, end};
    }

    void set_state(ByteRange StateTexts::*field, ByteRange value) {
        StateTexts next = plot_.states[state_];
        next.*field = value;
        intern(next);
    }

    // The state's index: one index for each set of texts, however often the stream gives it.
    void intern(const StateTexts& state) {
        std::string key;
        for (ByteRange StateTexts::*field :
             {&StateTexts::pen, &StateTexts::line_type, &StateTexts::speed, &StateTexts::direction,
              &StateTexts::slant, &StateTexts::size}) {
            key += text_of(plot_, state.*field);
            key += '\0';
        }
        auto [found, added] =
            interned_.try_emplace(std::move(key), static_cast<uint32_t>(plot_.states.size()));
        if (added) {
            plot_.states.push_back(state);
        }
        state_ = found->second;
    }

    bool section_has_labels() const {
        for (const Element& e : section_.elements) {
            if (e.label) {
                return true;
            }
        }
        return false;
    }

    void barrier(BarrierKind kind, uint64_t end) {
        if (kind_ == Kind::label) {
            section_.elements.pop_back();
            reported_.pop_back();
            --plot_.elements;
        } else {
            close_path(begin_);
        }
        drop_dangling();
        section_.barrier = Barrier{{begin_, end}, kind, mnemonic_, state_, place_of(before_)};
        ++plot_.barriers;
        plot_.sections.push_back(std::move(section_));
        // What the barrier sets, the stream goes on with.
        if (kind == BarrierKind::initialise) {
            StateTexts next = plot_.states[state_];
            next.line_type = next.direction = next.slant = next.size = {};
            intern(next);
        } else if (kind == BarrierKind::first_speed) {
            set_state(&StateTexts::speed, text(end));
        } else if (kind == BarrierKind::first_size) {
            set_state(&StateTexts::size, text(end));
        }
        begin_section();
    }

    void end_instruction(uint64_t end) {
        if (!started_) {
            started_ = true;
            return;
        }
        if (not_understood_ || kind_ == Kind::none) {
            barrier(mnemonic_.empty() ? BarrierKind::not_read : BarrierKind::unknown, end);
            return;
        }
        switch (kind_) {
            case Kind::path: {
                Element& e = section_.elements.back();
                e.finish = model_.state().position;
                e.down_at_finish = model_.state().down;
                e.points_per_instruction = std::max(e.points_per_instruction, points_);
                if (arc_) {
                    e.reversible = false;
                    arc_ = false;
                }
                return;
            }
            case Kind::label: {
                if (incomplete_label_) {
                    barrier(BarrierKind::incomplete_label, end);
                    return;
                }
                if (label_has_control(end)) {
                    barrier(BarrierKind::label_control, end);
                    return;
                }
                Element& e = section_.elements.back();
                e.bytes.end = end;
                e.state_after = state_;
                e.relative_after = e.relative;
                e.finish = model_.state().position;
                e.down_at_finish = model_.state().down;
                travel_only_since_path_ = false;
                return;
            }
            case Kind::initialise:
                barrier(BarrierKind::initialise, end);
                return;
            case Kind::speed:
                if (!before_.speed_given && !section_.elements.empty()) {
                    barrier(BarrierKind::first_speed, end);
                    return;
                }
                close_path(begin_);
                set_state(&StateTexts::speed, text(end));
                return;
            case Kind::size:
                if (!before_.size_given && section_has_labels()) {
                    barrier(BarrierKind::first_size, end);
                    return;
                }
                close_path(begin_);
                set_state(&StateTexts::size, text(end));
                return;
            default:
                break;
        }
        close_path(begin_);
        switch (kind_) {
            case Kind::pen:
                pen_ = selected_pen_;
                set_state(&StateTexts::pen, text(end));
                break;
            case Kind::line_type:
                set_state(&StateTexts::line_type, text(end));
                break;
            case Kind::direction:
                set_state(&StateTexts::direction, text(end));
                break;
            case Kind::slant:
                set_state(&StateTexts::slant, text(end));
                break;
            default:  // travel
                break;
        }
    }

    std::string_view stream_;
    ReadingOptions options_;
    Plotter model_;
    Plot plot_;
    Section section_;
    double touch_ = 0;
    bgi::rtree<Entry, bgi::quadratic<16>> index_;
    // For each element of the section: 1 + the element that it was last found under.
    std::vector<uint32_t> reported_;
    std::unordered_map<std::string, uint32_t> interned_;
    uint32_t state_ = 0;
    int pen_ = 0;
    int selected_pen_ = 0;
    bool path_open_ = false;
    bool travel_only_since_path_ = false;
    // The instruction in hand.
    bool started_ = false;
    uint64_t begin_ = 0;
    PlotterState before_;
    Kind kind_ = Kind::none;
    bool not_understood_ = false;
    bool incomplete_label_ = false;
    bool arc_ = false;
    uint32_t points_ = 0;
    std::string mnemonic_;
};

}  // namespace

Plot read_plot(std::string_view stream, const ReadingOptions& options) {
    PlotReader reader(stream, options);
    zmf::MemorySource source(stream);
    parse_stream(source, reader);
    return reader.finish();
}

}  // namespace rdgl::optimise
