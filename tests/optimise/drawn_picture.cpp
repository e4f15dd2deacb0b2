// What a stream draws, for the tests; and random streams.
#include "tests/optimise/drawn_picture.hpp"

#include <algorithm>
#include <random>

#include "io/byte_source.hpp"

namespace zmf::optimise::test {

namespace {

// Turns a stream into a sorted record of what it draws, and makes random streams to feed the
// optimiser. The parser calls the recorder for each instruction; the recorder passes it to a
// plotter model, which calls back with the strokes and characters in plotter coordinates. Each is
// stored with the number of the barrier section it was drawn in, so that moving one across a
// barrier shows as a difference.
class Recorder final : public rdgl::InstructionHandler, public rdgl::DrawingSink {
  public:
    // The picture is held by reference and must outlive the recorder.
    explicit Recorder(DrawnPicture& picture) : picture_(picture), model_(*this) {}

    void initialise() override {
        // Counted before the call is passed on, so whatever the model draws in answer belongs to
        // the new side. After one initialise and one unknown instruction, side_ is 2.
        ++side_;
        model_.initialise();
    }
    void absolute() override { model_.absolute(); }
    void relative() override { model_.relative(); }
    void speed(double v) override { model_.speed(v); }
    void select_pen(std::optional<int> pen) override { model_.select_pen(pen); }
    void line_type(int type) override { model_.line_type(type); }
    void pen(bool down) override { model_.pen(down); }
    void point(double x, double y) override { model_.point(x, y); }
    void arc(double cx, double cy, double sweep, double chord) override {
        model_.arc(cx, cy, sweep, chord);
    }
    void relative_arc(double dx, double dy, double sweep, double chord) override {
        model_.relative_arc(dx, dy, sweep, chord);
    }
    void circle(double radius, double chord) override { model_.circle(radius, chord); }
    void device_control(char letter, bool known) override {
        // A known device control is no barrier: strokes before and after it share a side.
        if (!known) {
            ++side_;
        }
        model_.device_control(letter, known);
    }
    void unknown(std::string_view mnemonic) override {
        ++side_;
        model_.unknown(mnemonic);
    }
    void direction(double run, double rise) override { model_.direction(run, rise); }
    void slant(double tangent) override { model_.slant(tangent); }
    void size(double w, double h) override { model_.size(w, h); }
    void label_char(LabelChar c) override { model_.label_char(c); }
    void label_end(bool complete) override { model_.label_end(complete); }
    void skipped() override {
        ++side_;
        model_.skipped();
    }

    void stroke(int pen, int line_type, rdgl::Point from, rdgl::Point to) override {
        // The end with the smaller x, or the smaller y where x is equal, comes first, so a line
        // from 100,100 to 0,0 is stored like one from 0,0 to 100,100.
        if (to.x < from.x || (to.x == from.x && to.y < from.y)) {
            std::swap(from, to);
        }
        picture_.strokes.push_back({side_, pen, line_type, from.x, from.y, to.x, to.y});
    }
    // Pen-up moves are left out, since two streams with the same drawing may travel differently;
    // the model's statistics are taken separately.
    void travel(rdgl::Point, rdgl::Point) override {}
    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override {
        picture_.characters.push_back(
            {side_, pen, at.x, at.y, width, height, direction_deg, slant, utf8});
    }

    rdgl::Plotter& model() { return model_; }

  private:
    DrawnPicture& picture_;
    rdgl::Plotter model_;
    long side_ = 0;
};

}  // namespace

DrawnPicture picture_of(std::string_view stream) {
    DrawnPicture picture;
    Recorder recorder(picture);
    zmf::io::MemorySource source(stream);
    rdgl::parse_stream(source, recorder);
    // Read only after the parse, when the model has seen the whole stream.
    picture.statistics = recorder.model().statistics();
    // Sorting drops the drawing order but keeps duplicates: a line drawn twice must be drawn twice
    // in the other stream too. Which colour lies on top cannot be told from this record.
    std::sort(picture.strokes.begin(), picture.strokes.end());
    std::sort(picture.characters.begin(), picture.characters.end());
    return picture;
}

// The seed repeats a stream within one build, but the standard leaves the distribution's algorithm
// open, so another library may give another stream. pens must be at least 1, or pick(1, pens) has
// an empty range.
std::string random_stream(unsigned seed, int elements, int pens, bool with_barriers) {
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto xy = [&] { return std::to_string(pick(0, 4000)) + "," + std::to_string(pick(0, 4000)); };
    auto text = [&] {
        std::string t;
        for (int k = pick(1, 3); k > 0; --k) {
            t += static_cast<char>('A' + pick(0, 25));
        }
        if (pick(0, 5) == 0) {
            t += "\x1bK\x30\x21\x1bH";
        }
        return t + "\x03";
    };
    std::string s = "IN;PA;VS20;SP1;";
    for (int i = 0; i < elements; ++i) {
        // The limits below are percentages: under 14 is a pen change, 14 to 21 a line type, and so
        // on.
        int what = pick(0, 99);
        if (what < 14) {
            s += "SP" + std::to_string(pick(1, pens)) + ";\r\n";
        } else if (what < 22) {
            s += pick(0, 2) == 0 ? "L2;" : "L-1;";
        } else if (what < 30) {
            s += "PU" + xy() + ";LB" + text();
        } else if (what < 34) {
            // No move first, so the label's place depends on where the element before it left the
            // pen.
            s += "LB" + text();
        } else if (what < 38) {
            s += "PU" + xy() + ";PD;AA" + xy() + "," + std::to_string(pick(-360, 360)) + ";";
        } else if (what < 42) {
            // PA at the end returns to absolute coordinates; without it the later elements would
            // be read as relative.
            s += "PU" + xy() + ";PR;PD" + std::to_string(pick(-300, 300)) + "," +
                 std::to_string(pick(-300, 300)) + ",40,0;PA;";
        } else if (what < 45) {
            // Direction, like size and slant below, stays in force for later labels, so a
            // reordered label must carry its own.
            s += pick(0, 1) == 0 ? "DI0,1;" : "DI;";
        } else if (what < 47) {
            s += "SI0.3,0.4;SL0.2;";
        } else if (what < 50) {
            // No PU first: the line starts wherever the last element ended.
            s += "PD" + xy() + ";";
        } else if (what < 52) {
            s += "VS" + std::to_string(pick(5, 40)) + ";";
        } else if (what < 54 && with_barriers) {
            // Without barriers, 52 and 53 fall through to the polylines below, which then take 23
            // percent instead of 21.
            s += pick(0, 1) == 0 ? "ZZ1;" : "\x1b.B";
        } else if (what < 75) {
            s += "PU" + xy() + ";PD" + xy();
            // Up to three further points, so one PD draws one to four connected strokes.
            for (int k = pick(0, 3); k > 0; --k) {
                s += ',';
                s += xy();
            }
            s += ";\r\n";
        } else {
            // Short strokes of at most 60 units along each axis. The start is kept because the end
            // is measured from it; an end may be negative, as 10 - 60 = -50.
            int x = pick(0, 4000);
            int y = pick(0, 4000);
            s += "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" +
                 std::to_string(x + pick(-60, 60)) + "," + std::to_string(y + pick(-60, 60)) + ";";
        }
    }
    s += "SP0;PU0,0;";
    return s;
}

}  // namespace zmf::optimise::test
