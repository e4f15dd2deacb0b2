// Reading a plotter stream into elements, sections and barriers.
//
// The parser says where each instruction begins; the model (zmf::rdgl::Plotter) follows the pen
// through it. An instruction is, by the calls it makes: a state instruction (SP, L, VS, DI,
// SL, SI; PA and PR), travel (PU, PA or PR points and arcs drawn with the pen up), part of a
// path (PD, PA or PR points and arcs drawn with the pen down: consecutive ones make one
// element), a label or a circle (an element of its own), or a barrier.
//
// What the model cannot follow (an unknown or lower-case mnemonic, text that is no
// instruction, a device-control sequence of unknown effect, a label with control characters,
// an instruction cut by the end of the stream) may have changed anything: it and all after it
// up to the next IN are one barrier, written as they are. Where the model knows the effect (IN,
// a query, the first setting of what the plotter had, drawing from where the pen happened to
// be) the barrier only fixes the order. A dashed path, and all up to the next pen or line
// type, is one element: its pattern goes on across pen-up moves as it did.
//
// At the end of each section its shapes (strokes, and the boxes characters lie in) are tested
// for which of another pen come near one drawn before: the later element stays on top.
#include "optimise/plot_reading.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "optimise/geometry.hpp"
#include "optimise/touching.hpp"
#include "rdgl/words.hpp"

namespace zmf::optimise {

namespace {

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
    circle,
    device,
};

bool whole_coordinate(double v) {
    return rdgl::is_plotter_coordinate(v) && v == std::trunc(v);
}

PenPlace place_of(const rdgl::PlotterState& s) {
    return {s.position, s.down, s.relative};
}

uint8_t needs_of(ElementKind kind) {
    switch (kind) {
        case ElementKind::path:
        case ElementKind::circle:
            return kPenField | kLineTypeField | kSpeedField;
        case ElementKind::label:
            return kPenField | kSpeedField | kDirectionField | kSlantField | kSizeField;
        case ElementKind::dashed_run:
            // And what its labels need, where it holds any.
            return kPenField | kLineTypeField | kSpeedField;
    }
    return kEveryField;
}

bool has_lower_case(std::string_view text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            return true;
        }
    }
    return false;
}

// What is written from a barrier on: as the input has it, up to the next IN (the model does
// not know what it did), or up to where the pen is first put (the model follows it, from where
// the pen happened to be).
enum class Verbatim { none, unfollowed, unplaced };

class PlotReader final : public rdgl::InstructionHandler, public rdgl::DrawingSink {
  public:
    PlotReader(std::string_view stream, const ReadingOptions& options)
        : stream_(stream), options_(options), model_(*this) {
        plot_.stream = stream;
        intern(StateTexts{});
        model_.use_stroke_font(measuring_font(), false);
        model_.draw_without_pen(true);
        drawings_left_ = drawing_instructions(stream);
        begin_section();
    }

    Plot finish() {
        if (started_ && cut_at_end()) {
            cut_ = true;
        }
        end_instruction(stream_.size());
        if (verbatim_ != Verbatim::none) {
            end_verbatim(stream_.size());
        }
        close_run();
        plot_.final_state = state_;
        plot_.final_place = place_of(model_.state());
        close_section();
        plot_.sections.push_back(std::move(section_));
        return std::move(plot_);
    }

    void instruction_starts(uint64_t offset) override {
        end_instruction(offset);
        if (drawings_left_ > 0 && is_drawing_instruction(offset)) {
            --drawings_left_;
        }
        begin_ = offset;
        before_ = model_.state();
        kind_ = Kind::none;
        unfollowed_ = std::nullopt;
        incomplete_label_ = false;
        mnemonic_.clear();
        points_ = 0;
        pen_down_instruction_ = false;
        arc_ = false;
        placed_ = false;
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
        pen_down_instruction_ = down;
        if (down) {
            open_path(true);
        }
        model_.pen(down);
    }
    void point(double x, double y) override {
        if (kind_ == Kind::mode) {
            // PA or PR with points: drawn or travelled as the pen is.
            kind_ = model_.pen_down() ? Kind::path : Kind::travel;
            if (kind_ == Kind::path) {
                open_path(false);
            }
        }
        ++points_;
        if (!model_.relative_mode()) {
            placed_ = true;
        }
        model_.point(x, y);
    }
    void arc(double cx, double cy, double sweep, double chord) override {
        arc_kind();
        model_.arc(cx, cy, sweep, chord);
    }
    void relative_arc(double dx, double dy, double sweep, double chord) override {
        arc_kind();
        model_.relative_arc(dx, dy, sweep, chord);
    }
    void circle(double radius, double chord) override {
        mark(Kind::circle);
        open_drawing(ElementKind::circle);
        model_.circle(radius, chord);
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
        unfollow(BarrierKind::not_read, "");
        model_.skipped();
    }
    void unknown(std::string_view mnemonic) override {
        unfollow(has_lower_case(mnemonic) ? BarrierKind::lower_case : BarrierKind::unknown,
                 mnemonic);
        model_.unknown(mnemonic);
    }
    void device_control(char letter, bool known) override {
        if (known) {
            mark(Kind::device);
        } else {
            std::string name = "ESC . ";
            name += letter >= '!' && letter <= '~' ? letter : '?';
            unfollow(BarrierKind::unknown_device_control, name);
        }
        model_.device_control(letter, known);
    }

    void stroke(int pen, int /*line_type*/, rdgl::Point from, rdgl::Point to) override {
        if (current_ == kNone) {
            return;
        }
        Element& e = section_.elements[current_];
        if (!whole_coordinate(to.x) || !whole_coordinate(to.y)) {
            e.reversible = false;
        }
        if (pen != 0) {
            add_shape(stroke_shape(from, to, pen, current_));
        }
    }
    void travel(rdgl::Point /*from*/, rdgl::Point /*to*/) override {}
    void character(int pen, rdgl::Point at, const std::string& /*utf8*/, double width,
                   double height, double direction_deg, double slant) override {
        if (current_ == kNone) {
            return;
        }
        add_shape(
            area_shape(rdgl::cell_box(at, width, height, direction_deg, slant), pen, current_));
    }
    void character_shape(int pen, const rdgl::PlacedGlyph& placed) override {
        if (current_ == kNone || shapes_.empty() || !shapes_.back().area ||
            shape_owners_.back() != current_) {
            return;
        }
        shapes_.back() = area_shape(rdgl::glyph_box(placed), pen, current_);
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Whether an instruction that may begin an element (PD, PA, PR, AA, AR, CI, LB) begins at
    // offset; and how many there are in the stream.
    static bool begins_drawing(std::string_view stream, uint64_t at) {
        if (at + 1 >= stream.size()) {
            return false;
        }
        char a = stream[at];
        char b = stream[at + 1];
        return (a == 'P' && (b == 'D' || b == 'A' || b == 'R')) ||
               (a == 'A' && (b == 'A' || b == 'R')) || (a == 'C' && b == 'I') ||
               (a == 'L' && b == 'B');
    }
    bool is_drawing_instruction(uint64_t at) const { return begins_drawing(stream_, at); }
    static std::size_t drawing_instructions(std::string_view stream) {
        std::size_t count = 0;
        for (std::size_t at = 0; at + 1 < stream.size(); ++at) {
            count += begins_drawing(stream, at) ? 1 : 0;
        }
        return count;
    }

    void mark(Kind kind) {
        if (kind_ == Kind::none) {
            kind_ = kind;
        }
    }

    void arc_kind() {
        if (before_.down) {
            mark(Kind::path);
            open_path(false);
            arc_ = true;
        } else {
            mark(Kind::travel);
        }
    }

    void unfollow(BarrierKind kind, std::string_view mnemonic) {
        if (!unfollowed_) {
            unfollowed_ = kind;
            mnemonic_ = std::string(mnemonic);
        }
    }

    // ---- Sections and shapes ------------------------------------------------------------

    // A section begins where the model has the pen, or (before an IN that ends a stretch)
    // where it had it.
    void begin_section(std::optional<PenPlace> place = std::nullopt) {
        section_ = Section{};
        section_.state = state_;
        section_.place = place ? *place : place_of(model_.state());
        section_.pen = pen_known_ ? pen_ : -1;
        needs_unknown_ = 0;
        path_open_ = false;
        run_open_ = false;
        current_ = kNone;
    }

    void add_shape(const Shape& shape) {
        if (section_.keep_order) {
            return;
        }
        shapes_.push_back(shape);
        shape_owners_.push_back(current_);
        if (shapes_.size() > options_.max_indexed_strokes) {
            section_.keep_order = true;
            // Their room freed too (`= {}` would keep it).
            shapes_ = std::vector<Shape>();
            shape_owners_ = std::vector<uint32_t>();
        }
    }

    // The section keeps its shapes, for the pens' order to find what touches.
    void close_section() {
        if (!section_.keep_order) {
            section_.shapes = std::move(shapes_);
            section_.shape_owners = std::move(shape_owners_);
        }
        shapes_ = std::vector<Shape>();
        shape_owners_ = std::vector<uint32_t>();
    }

    void push_section(const Barrier& barrier) {
        close_run();
        close_section();
        section_.barrier = barrier;
        ++plot_.barriers;
        plot_.sections.push_back(std::move(section_));
    }

    // ---- Elements -----------------------------------------------------------------------

    Element& new_element(ElementKind kind) {
        // The most elements the rest of the stream can hold, held at once: a vector that
        // grew by doubling would hold twice as many for a moment.
        if (section_.elements.capacity() == 0) {
            section_.elements.reserve(drawings_left_);
        }
        Element& e = section_.elements.emplace_back();
        current_ = static_cast<uint32_t>(section_.elements.size() - 1);
        ++plot_.elements;
        e.kind = kind;
        e.needs = needs_of(kind);
        e.bytes = {begin_, begin_};
        e.start = before_.position;
        e.finish = before_.position;
        e.state = state_;
        e.state_after = state_;
        e.pen = pen_;
        e.line_type = before_.line_type;
        e.down_at_start = before_.down;
        e.down_at_finish = before_.down;
        e.relative = before_.relative;
        e.relative_after = before_.relative;
        e.keeps_pen_state = kind == ElementKind::label || kind == ElementKind::circle;
        last_run_.valid = false;
        needs_unknown_ =
            static_cast<uint8_t>(needs_unknown_ | (e.needs & plot_.states[state_].unknown));
        return e;
    }

    // The element in progress is given up (its instruction became a barrier).
    void drop_current() {
        while (!shape_owners_.empty() && shape_owners_.back() == current_) {
            shapes_.pop_back();
            shape_owners_.pop_back();
        }
        section_.elements.pop_back();
        --plot_.elements;
        current_ = kNone;
    }

    // A PD, or PA or PR points or an arc with the pen down, goes on with the open path (or
    // the open dashed run); otherwise it begins one.
    void open_path(bool pen_down) {
        if (verbatim_ != Verbatim::none) {
            current_ = kNone;
            return;
        }
        if (path_open_) {
            return;
        }
        path_open_ = true;
        if (run_open_ || goes_on_with_last_run()) {
            return;
        }
        bool dashed = before_.line_type != -1;
        bool carried = dashed && carries_last_run();
        Element& e = new_element(dashed ? ElementKind::dashed_run : ElementKind::path);
        e.begins_with_pen_down = pen_down;
        e.reversible = e.kind == ElementKind::path && pen_ > 0 && pen_known_ && !before_.relative &&
                       whole_coordinate(e.start.x) && whole_coordinate(e.start.y);
        if (dashed) {
            run_open_ = true;
            section_.first_stays_first = section_.first_stays_first || carried;
            last_run_ = {true, false, current_, pen_, before_.line_type, e.start, false};
        }
    }

    // The pattern of a dashed path goes on from the last dashed run's where it has its pen
    // and line type, and either starts where the run's last stroke ended (the preview draws
    // them as one path) or nothing has changed the pen or line type between (the plotter
    // carries the pattern across pen-up moves).
    bool same_pattern_as_last_run() const {
        return last_run_.valid && before_.line_type != -1 && last_run_.pen == pen_ &&
               last_run_.line_type == before_.line_type &&
               (!last_run_.changed || same_place(before_.position, last_run_.finish));
    }

    // A dashed path that goes on with the section's last element, a dashed run, is part of
    // it again.
    bool goes_on_with_last_run() {
        if (!same_pattern_as_last_run() || last_run_.before_barrier ||
            last_run_.index + 1 != section_.elements.size()) {
            return false;
        }
        run_open_ = true;
        current_ = last_run_.index;
        last_run_.changed = false;
        return true;
    }

    // The section's first element goes on with the dashed run before the barrier.
    bool carries_last_run() const {
        return same_pattern_as_last_run() && last_run_.before_barrier && section_.elements.empty();
    }

    // A label or a circle: one with the open dashed run, or an element of its own.
    void open_drawing(ElementKind kind) {
        path_open_ = false;
        if (verbatim_ != Verbatim::none) {
            current_ = kNone;
            return;
        }
        if (!run_open_) {
            new_element(kind);
            return;
        }
        // A label in a run needs what the run's own bytes have not set before it.
        Element& run = section_.elements[current_];
        const StateTexts& now = plot_.states[state_];
        const StateTexts& at_start = plot_.states[run.state];
        uint8_t needs = needs_of(kind);
        for (auto [field, bit] : {std::pair{&StateTexts::direction, kDirectionField},
                                  std::pair{&StateTexts::slant, kSlantField},
                                  std::pair{&StateTexts::size, kSizeField}}) {
            bool set_within = (now.*field).begin != (at_start.*field).begin ||
                              (now.*field).end != (at_start.*field).end ||
                              ((now.unknown ^ at_start.unknown) & bit) != 0;
            if ((needs & bit) != 0 && !set_within) {
                run.needs = static_cast<uint8_t>(run.needs | bit);
                needs_unknown_ = static_cast<uint8_t>(needs_unknown_ | (bit & at_start.unknown));
            }
        }
    }

    void open_label() {
        if (kind_ == Kind::label) {
            return;
        }
        kind_ = Kind::label;
        open_drawing(ElementKind::label);
    }

    void close_run() {
        run_open_ = false;
        path_open_ = false;
        current_ = kNone;
    }

    // What the element's instruction just read leaves: it ends there (so far).
    void extend_current(uint64_t end) {
        Element& e = section_.elements[current_];
        e.bytes.end = end;
        e.finish = model_.position();
        if (last_run_.valid && last_run_.index == current_ && !last_run_.before_barrier) {
            last_run_.finish = e.finish;
        }
        e.down_at_finish = model_.pen_down();
        e.relative_after = model_.relative_mode();
        e.state_after = state_;
        if (kind_ == Kind::path) {
            e.points += points_;
            e.points_per_instruction = std::max(e.points_per_instruction, points_);
            if (arc_ || !pen_down_instruction_ || before_.relative) {
                e.reversible = false;
            }
        } else {
            e.reversible = false;
        }
        e.closed = e.reversible && e.points >= 2 && same_place(e.start, e.finish);
    }

    // A label's bytes hold control characters (other than the change of character set)
    // whose effect on the pen the model does not follow.
    bool label_has_control(uint64_t end) const {
        bool two_byte = false;
        for (uint64_t i = begin_ + 2; i < end; ++i) {
            auto c = static_cast<unsigned char>(stream_[i]);
            if (c == static_cast<unsigned char>(rdgl::words::kEtx)) {
                return false;
            }
            if (c == static_cast<unsigned char>(rdgl::words::kEsc) && i + 1 < end &&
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

    // The instruction in hand is the last of the stream, and the stream ends inside it: no
    // ";" or ETX (or end of a device-control sequence) after it.
    bool cut_at_end() const {
        uint64_t end = stream_.size();
        while (end > begin_) {
            char c = stream_[end - 1];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                break;
            }
            --end;
        }
        if (end == begin_ || kind_ == Kind::label || kind_ == Kind::device) {
            return false;
        }
        return stream_[end - 1] != rdgl::words::kTerminator;
    }

    // ---- State --------------------------------------------------------------------------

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

    void set_state(ByteRange StateTexts::*field, uint8_t bit, ByteRange value) {
        StateTexts next = plot_.states[state_];
        next.*field = value;
        next.unknown = static_cast<uint8_t>(next.unknown & ~bit);
        intern(next);
    }

    // The state's index: one index for each set of texts, however often the stream gives it.
    void intern(const StateTexts& state) {
        std::string key(1, static_cast<char>(state.unknown));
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

    // What IN sets back: the line type, the label direction and slant to what it gives; the
    // character size to the plotter's own (which the paper decides).
    void initialised() {
        StateTexts next = plot_.states[state_];
        next.line_type = next.direction = next.slant = next.size = {};
        next.unknown = static_cast<uint8_t>(
            (next.unknown & ~(kLineTypeField | kDirectionField | kSlantField)) | kSizeField);
        intern(next);
    }

    // After what the model cannot follow, the pen, its speed and its place are whatever the
    // plotter now has (IN sets the rest back).
    void forget() {
        StateTexts next = plot_.states[state_];
        next.pen = next.speed = {};
        next.unknown = static_cast<uint8_t>(next.unknown | kPenField | kSpeedField);
        intern(next);
        pen_known_ = false;
        pen_ = 0;
        position_known_ = false;
    }

    struct StateInstruction {
        ByteRange StateTexts::*field;
        uint8_t bit;
        const char* mnemonic;
    };
    static std::optional<StateInstruction> state_instruction(Kind kind) {
        switch (kind) {
            case Kind::pen:
                return StateInstruction{&StateTexts::pen, kPenField, "SP"};
            case Kind::line_type:
                return StateInstruction{&StateTexts::line_type, kLineTypeField, "L"};
            case Kind::speed:
                return StateInstruction{&StateTexts::speed, kSpeedField, "VS"};
            case Kind::direction:
                return StateInstruction{&StateTexts::direction, kDirectionField, "DI"};
            case Kind::slant:
                return StateInstruction{&StateTexts::slant, kSlantField, "SL"};
            case Kind::size:
                return StateInstruction{&StateTexts::size, kSizeField, "SI"};
            default:
                return std::nullopt;
        }
    }

    // What a state instruction sets, the stream goes on with.
    void apply_state(uint64_t end) {
        if (std::optional<StateInstruction> s = state_instruction(kind_)) {
            set_state(s->field, s->bit, text(end));
            if (kind_ == Kind::pen) {
                pen_ = selected_pen_;
                pen_known_ = true;
            }
        }
    }

    // ---- Barriers -----------------------------------------------------------------------

    Barrier barrier_here(BarrierKind kind, uint64_t begin, uint64_t end) const {
        return Barrier{{begin, end}, kind, mnemonic_, state_, place_of(before_)};
    }

    // A dashed run that is the section's last element at a barrier stays last before it; one
    // that goes on after it with its pattern stays first after it. goes_on is false for what
    // sets the pen or the line type.
    void keep_run_across(bool goes_on) {
        if (!section_.elements.empty() &&
            section_.elements.back().kind == ElementKind::dashed_run) {
            section_.last_stays_last = true;
        }
        if (last_run_.valid && !last_run_.before_barrier &&
            last_run_.index + 1 == section_.elements.size()) {
            last_run_.before_barrier = true;
            last_run_.changed = last_run_.changed || !goes_on;
        } else if (!last_run_.valid || !last_run_.before_barrier) {
            last_run_.valid = false;
        }
    }

    // One instruction whose effect the model knows.
    void followed_barrier(BarrierKind kind, uint64_t end, bool run_goes_on) {
        close_path_for_barrier();
        keep_run_across(run_goes_on);
        push_section(barrier_here(kind, begin_, end));
        if (kind == BarrierKind::initialise) {
            initialised();
        }
        apply_state(end);
        begin_section();
    }

    // An open path ends where the barrier begins; an element that the barrier's own
    // instruction began is none.
    void close_path_for_barrier() {
        if (current_ != kNone && section_.elements[current_].bytes.begin == begin_) {
            drop_current();
            run_open_ = false;
        }
        path_open_ = false;
    }

    void begin_verbatim(Verbatim verbatim, BarrierKind kind) {
        close_path_for_barrier();
        keep_run_across(false);
        last_run_.valid = false;
        verbatim_ = verbatim;
        verbatim_kind_ = kind;
        verbatim_mnemonic_ = mnemonic_;
        verbatim_begin_ = begin_;
        verbatim_state_ = state_;
        verbatim_place_ = place_of(before_);
        close_run();
    }

    void end_verbatim(uint64_t end, std::optional<PenPlace> place = std::nullopt) {
        bool unfollowed = verbatim_ == Verbatim::unfollowed;
        push_section(Barrier{{verbatim_begin_, end},
                             verbatim_kind_,
                             verbatim_mnemonic_,
                             verbatim_state_,
                             verbatim_place_});
        verbatim_ = Verbatim::none;
        if (unfollowed) {
            forget();
        }
        begin_section(place);
    }

    // ---- The end of each instruction ----------------------------------------------------

    void end_instruction(uint64_t end) {
        if (!started_) {
            started_ = true;
            return;
        }
        if (cut_) {
            unfollow(BarrierKind::cut, "");
        }
        if (kind_ == Kind::label && !unfollowed_) {
            if (incomplete_label_) {
                unfollow(BarrierKind::incomplete_label, "LB");
            } else if (label_has_control(end)) {
                unfollow(BarrierKind::label_control, "LB");
            }
        }
        if (!unfollowed_ && kind_ == Kind::none) {
            unfollow(BarrierKind::not_read, "");
        }
        if (verbatim_ != Verbatim::none) {
            in_verbatim(end);
            return;
        }
        if (unfollowed_) {
            begin_verbatim(Verbatim::unfollowed, *unfollowed_);
            return;
        }
        bool draws = kind_ == Kind::path || kind_ == Kind::label || kind_ == Kind::circle;
        if (draws && !position_known_) {
            close_path_for_barrier();
            begin_verbatim(Verbatim::unplaced, BarrierKind::unplaced);
            in_verbatim(end);
            return;
        }
        if (placed_) {
            position_known_ = true;
        }
        switch (kind_) {
            case Kind::path:
            case Kind::label:
            case Kind::circle:
                extend_current(end);
                if (kind_ != Kind::path) {
                    current_ = run_open_ ? current_ : kNone;
                    if (!run_open_) {
                        path_open_ = false;
                    }
                }
                return;
            case Kind::initialise:
                followed_barrier(BarrierKind::initialise, end, false);
                return;
            case Kind::device:
                followed_barrier(BarrierKind::device_control, end, true);
                return;
            default:
                break;
        }
        path_open_ = false;
        if (std::optional<StateInstruction> s = state_instruction(kind_)) {
            bool first =
                (plot_.states[state_].unknown & s->bit) != 0 && (needs_unknown_ & s->bit) != 0;
            if (first) {
                mnemonic_ = s->mnemonic;
                followed_barrier(BarrierKind::first_state, end,
                                 kind_ != Kind::pen && kind_ != Kind::line_type);
                return;
            }
            bool pen_changes = kind_ == Kind::pen && selected_pen_ != pen_;
            bool type_changes =
                kind_ == Kind::line_type && model_.state().line_type != before_.line_type;
            if (pen_changes || type_changes) {
                close_run();
                last_run_.changed = true;
            }
            apply_state(end);
        }
    }

    // An instruction within a stretch that is written as it is.
    void in_verbatim(uint64_t end) {
        if (kind_ == Kind::initialise) {
            // The IN ends the stretch, and is a barrier of its own.
            end_verbatim(begin_, place_of(before_));
            followed_barrier(BarrierKind::initialise, end, false);
            return;
        }
        if (unfollowed_ && verbatim_ == Verbatim::unplaced) {
            verbatim_ = Verbatim::unfollowed;
            verbatim_kind_ = *unfollowed_;
            verbatim_mnemonic_ = mnemonic_;
        }
        apply_state(end);
        if (placed_) {
            position_known_ = true;
        }
        if (verbatim_ == Verbatim::unplaced && position_known_) {
            end_verbatim(end);
        }
    }

    std::string_view stream_;
    const ReadingOptions& options_;
    rdgl::Plotter model_;
    Plot plot_;
    Section section_;
    std::vector<Shape> shapes_;
    std::vector<uint32_t> shape_owners_;
    std::unordered_map<std::string, uint32_t> interned_;
    uint32_t state_ = 0;
    int pen_ = 0;
    bool pen_known_ = false;
    int selected_pen_ = 0;
    bool position_known_ = false;
    uint8_t needs_unknown_ = 0;  // what the section's elements need of what is not known
    bool path_open_ = false;
    bool run_open_ = false;
    // The last dashed run: which element of the section (or of the one before the barrier)
    // it is, its pen and line type, where its last stroke ended, and whether the pen or the
    // line type was set to another since.
    struct LastRun {
        bool valid = false;
        bool before_barrier = false;
        uint32_t index = 0;
        int pen = 0;
        int line_type = -1;
        rdgl::Point finish{0, 0};
        bool changed = false;
    };
    LastRun last_run_;
    uint32_t current_ = kNone;
    std::size_t drawings_left_ = 0;  // instructions that may begin an element, still to come
    // A stretch written as it is.
    Verbatim verbatim_ = Verbatim::none;
    BarrierKind verbatim_kind_ = BarrierKind::unknown;
    std::string verbatim_mnemonic_;
    uint64_t verbatim_begin_ = 0;
    uint32_t verbatim_state_ = 0;
    PenPlace verbatim_place_;
    // The instruction in hand.
    bool started_ = false;
    bool cut_ = false;
    uint64_t begin_ = 0;
    rdgl::PlotterState before_;
    Kind kind_ = Kind::none;
    std::optional<BarrierKind> unfollowed_;
    bool incomplete_label_ = false;
    bool arc_ = false;
    bool pen_down_instruction_ = false;
    bool placed_ = false;
    uint32_t points_ = 0;
    std::string mnemonic_;
};

}  // namespace

double reading_reach(const rdgl::PenTable& pens, int pen_a, int pen_b) {
    return reach_of(pens.pen(pen_a).width_mm, pens.pen(pen_b).width_mm) + 0.5;
}

double widest_reading_reach(const rdgl::PenTable& pens) {
    return reach_of(pens.widest_mm(), 0) + 0.5;
}

const rdgl::StrokeFont* measuring_font() {
    static const std::optional<rdgl::StrokeFont> font =
        rdgl::StrokeFont::load(rdgl::StrokeFont::kDefaultPath);
    return font ? &*font : nullptr;
}

Plot read_plot(std::string_view stream, const ReadingOptions& options) {
    PlotReader reader(stream, options);
    zmf::io::MemorySource source(stream);
    rdgl::parse_stream(source, reader);
    return reader.finish();
}

}  // namespace zmf::optimise
