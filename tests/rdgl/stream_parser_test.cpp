// The stream parser read directly: a table of streams and the plotter calls each must give,
// with the tolerance the preview promises, and a table of arcs as the plotter model draws them.
#include "rdgl/stream_parser.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/byte_source.hpp"
#include "rdgl/plotter.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace rdgl {
namespace {

// Numbers as the calls carry them, shortest form: 10, 0.15, -1.
std::string number(double v) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// Writes each call as a short word, so that a stream's calls read as one line.
class Recorder : public InstructionHandler {
  public:
    std::string calls;

    void initialise() override { add("IN"); }
    void absolute() override { add("PA"); }
    void relative() override { add("PR"); }
    void speed(double v) override { add("VS" + number(v)); }
    void select_pen(std::optional<int> pen) override {
        add(pen ? "SP" + std::to_string(*pen) : "SP()");
    }
    // Appended, not "L" + text: GCC 12 at -O3 warns wrongly (-Wrestrict) of the latter.
    void line_type(int type) override { add(std::string("L").append(std::to_string(type))); }
    void pen(bool down) override { add(down ? "PD" : "PU"); }
    void point(double x, double y) override {
        add(std::string("(").append(number(x)).append(",").append(number(y)).append(")"));
    }
    void arc(double cx, double cy, double sweep, double chord) override {
        add("AA(" + number(cx) + "," + number(cy) + "," + number(sweep) + "," + number(chord) +
            ")");
    }
    void relative_arc(double dx, double dy, double sweep, double chord) override {
        add("AR(" + number(dx) + "," + number(dy) + "," + number(sweep) + "," + number(chord) +
            ")");
    }
    void circle(double radius, double chord) override {
        add("CI(" + number(radius) + "," + number(chord) + ")");
    }
    void device_control(char letter, bool known) override {
        add(std::string("ESC.").append(1, letter).append(known ? "" : "?"));
    }
    void direction(double run, double rise) override {
        add("DI(" + number(run) + "," + number(rise) + ")");
    }
    void slant(double tangent) override { add("SL" + number(tangent)); }
    void size(double w, double h) override { add("SI(" + number(w) + "," + number(h) + ")"); }
    void label_char(LabelChar c) override {
        if (c.two_byte) {
            char jis[8];
            std::snprintf(jis, sizeof jis, "J%04X", static_cast<unsigned>(c.code));
            label_ += jis;
        } else {
            label_.push_back(static_cast<char>(c.code));
        }
    }
    void label_end(bool complete) override {
        add("LB[" + label_ + (complete ? "]" : "]cut"));
        label_.clear();
    }
    void skipped() override { add("skip"); }

  private:
    void add(const std::string& call) { calls += calls.empty() ? call : " " + call; }
    std::string label_;
};

std::string calls_of(std::string_view stream) {
    zmf::MemorySource source(stream);
    Recorder recorder;
    EXPECT_TRUE(parse_stream(source, recorder));
    return recorder.calls;
}

TEST(StreamParser, EachStreamGivesItsCalls) {
    const std::pair<const char*, const char*> cases[] = {
        // As the driver sends them.
        {"IN;\r\nPA;\r\nVS10;\r\n", "IN PA VS10"},
        {"PR;PD5,-7;PA;PU1,2;", "PR PD (5,-7) PA PU (1,2)"},
        {"SP2;\r\nL-1;\r\nL4;\r\nSP;\r\n", "SP2 L-1 L4 SP()"},
        {"PU40,11720;\r\nPD1,2,3,4;\r\n", "PU (40,11720) PD (1,2) (3,4)"},
        {"PU;\r\nPD;\r\n", "PU PD"},
        {"AA8000,9800,360,5;\r\n", "AA(8000,9800,360,5)"},
        {"DI1,0;\r\nDI0,1;\r\nSL0;\r\nSL0.15;\r\n", "DI(1,0) DI(0,1) SL0 SL0.15"},
        {"SI0.166,0.245;\r\nLBA\x03", "SI(0.166,0.245) LB[A]"},
        {"LBA B\x03", "LB[A B]"},
        {"LB\x1bK\x26\x41\x1bH\x03", "LB[J2641]"},
        {"PD-2147483648,2147483647;", "PD (-2147483648,2147483647)"},
        // A T run left open at the end, or ended by IN.
        {"PD1,2,3,4", "PD (1,2) (3,4)"},
        {"PD1,2IN;\r\n", "PD (1,2) IN"},
        // What the plotter tolerates: no ";" before the next mnemonic, line ends and blanks
        // between instructions and numbers, no closing ESC H, defaults for missing numbers.
        {"SP1PU1,2PD3,4", "SP1 PU (1,2) PD (3,4)"},
        {"IN\nPA\r\n\r\n  VS 42 ;", "IN PA VS42"},
        {"PD 1 2 , 3 4;", "PD (1,2) (3,4)"},
        {"LB\x1bK\x26\x41\x03", "LB[J2641]"},
        {"LB\x1bK\x30\x21\x1bK\x30\x22\x1bH\x03", "LB[J3021J3022]"},
        {"LB\x1bK\x30\x21\x30\x22\x1bHab\x03", "LB[J3021J3022ab]"},
        {"LBa\x1b"
         "b\x03",
         "LB[ab]"},
        {"DI;SL;", "DI(1,0) SL0"},
        {"AA1,2,90;", "AA(1,2,90,5)"},
        {"PU+1,-2.5;", "PU (1,-2.5)"},
        {"SI.5,1.;", "SI(0.5,1)"},
        // Control bytes inside a label draw nothing; a label cut by the end of the stream.
        {"LBA\x01\r\nb\x03", "LB[Ab]"},
        {"LBAb", "LB[Ab]cut"},
        {"LB\x1bK\x26", "LB[]cut"},
        // What is not understood is skipped up to its end and counted once.
        {"ZZ1,2;IN;", "skip IN"},
        {"in;PA;", "skip PA"},
        {"PD1,2,3;", "PD (1,2) skip"},
        {"VS;IN;", "skip IN"},
        {"SI1;", "skip"},
        {"PU1,x;PA;", "PU skip skip PA"},
        {"L;", "skip"},
    };
    for (const auto& [stream, expected] : cases) {
        EXPECT_EQ(calls_of(stream), expected) << zmf::test::escape(stream);
    }
}

// ---- Arcs ------------------------------------------------------------------------------

// Records the pen-down strokes of pen 1, each end rounded to 1/1000 of a unit.
class StrokeRecorder : public DrawingSink {
  public:
    std::vector<std::string> ends;

    void stroke(int, int, Point, Point to) override {
        ends.push_back(number(std::round(to.x * 1000) / 1000 + 0.0) + "," +
                       number(std::round(to.y * 1000) / 1000 + 0.0));
    }
    void travel(Point, Point) override {}
    void character(int, Point, const std::string&, double, double, double, double) override {}
};

// An arc about (0,0) from (100,0) with the pen down.
std::vector<std::string> arc_ends(double sweep, double chord) {
    StrokeRecorder sink;
    Plotter plotter(sink);
    plotter.select_pen(1);
    plotter.pen(false);
    plotter.point(100, 0);
    plotter.pen(true);
    plotter.arc(0, 0, sweep, chord);
    return sink.ends;
}

TEST(PlotterArcs, ChordsRunFromThePenAboutTheCentre) {
    using Ends = std::vector<std::string>;
    const struct {
        double sweep;
        double chord;
        Ends ends;
    } cases[] = {
        {90, 45, {"70.711,70.711", "0,100"}},
        {-90, 45, {"70.711,-70.711", "0,-100"}},
        // The last chord is shorter where the sweep is no multiple of the chord angle.
        {100, 45, {"70.711,70.711", "0,100", "-17.365,98.481"}},
        {-100, 45, {"70.711,-70.711", "0,-100", "-17.365,-98.481"}},
        // A full turn ends exactly where it began.
        {360, 120, {"-50,86.603", "-50,-86.603", "100,0"}},
        {-360, 120, {"-50,-86.603", "-50,86.603", "100,0"}},
        // The chord angle is clamped to 180 degrees, and a negative one counts as positive.
        {360, 500, {"-100,0", "100,0"}},
        {180, -90, {"0,100", "-100,0"}},
        // The sweep is clamped to a full turn either way.
        {720, 180, {"-100,0", "100,0"}},
        {-1000, 180, {"-100,0", "100,0"}},
        // No sweep draws nothing.
        {0, 5, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arc_ends(c.sweep, c.chord), c.ends) << c.sweep << " by " << c.chord;
    }
}

TEST(PlotterArcs, TheSmallestChordAngleIsHalfADegree) {
    // A full turn in chords of 0.5 degrees, whatever smaller angle is asked for.
    for (double chord : {0.5, 0.1, 0.0}) {
        std::vector<std::string> ends = arc_ends(360, chord);
        ASSERT_EQ(ends.size(), 720u) << chord;
        EXPECT_EQ(ends.front(), "99.996,0.873") << chord;
        EXPECT_EQ(ends.back(), "100,0") << chord;
    }
}

}  // namespace
}  // namespace rdgl
