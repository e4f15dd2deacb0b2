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

namespace zmf::rdgl {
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
        std::string call = "ESC.";
        if (letter != '\0') {
            call += letter;
        }
        add(call + (known ? "" : "?"));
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
    zmf::io::MemorySource source(stream);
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
        // PA and PR with points are moves of the pen as it is, absolute or relative; AR is
        // an arc about a centre from the pen, CI a circle about it.
        {"PA10,20,30,40;", "PA (10,20) (30,40)"},
        {"PR-5,5;PA;", "PR (-5,5) PA"},
        {"PA 10 20 ;", "PA (10,20)"},
        {"AR100,0,90;AR-1,2,45,10;", "AR(100,0,90,5) AR(-1,2,45,10)"},
        {"CI300;CI-50,15;", "CI(300,5) CI(-50,15)"},
        // A device-control sequence is read as the plotter reads it, wherever it stands,
        // and does not swallow the instruction after it.
        {"PD10,0;\x1b.@100;1:SP1;", "PD (10,0) ESC.@ SP1"},
        {"\x1b.BSP2;", "ESC.B SP2"},
        {"\x1b.I81;;17:\x1b.N;19:IN;", "ESC.I ESC.N IN"},
        {"\x1b.K;PU1,2;", "ESC.K? PU (1,2)"},
        {"SP1;\x1b.", "SP1 ESC.?"},
        {"PU1,2;\x1bKPD3,4;", "PU (1,2) skip PD (3,4)"},
        {"LBa\x1b.Bc\x03", "LB[ac]"},
        // What is not understood is skipped up to its end and counted once.
        {"ZZ1,2;IN;", "skip IN"},
        {"in;PA;", "skip PA"},
        {"pu100,100;PA;", "skip PA"},
        {"junk PU1,2;PA;", "skip PA"},
        {"junk\x1b.BPA;", "skip ESC.B PA"},
        {"PA10;", "PA skip"},
        {"CI;AR1,2;", "skip skip"},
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

// A circle about the pen (CI): the pen lifted to the radius's end, a full turn of chords put
// down, lifted back to the centre; then down again where it was. A negative radius starts on
// the other side.
TEST(PlotterArcs, ACircleIsDrawnAboutThePenAndComesBack) {
    for (double radius : {100.0, -100.0}) {
        StrokeRecorder sink;
        Plotter plotter(sink);
        plotter.select_pen(1);
        plotter.pen(false);
        plotter.point(50, 50);
        plotter.pen(true);
        plotter.circle(radius, 90);
        std::vector<std::string> expected =
            radius > 0 ? std::vector<std::string>{"50,150", "-50,50", "50,-50", "150,50"}
                       : std::vector<std::string>{"50,-50", "150,50", "50,150", "-50,50"};
        EXPECT_EQ(sink.ends, expected) << radius;
        PlotterState s = plotter.state();
        EXPECT_EQ(s.position.x, 50) << radius;
        EXPECT_EQ(s.position.y, 50) << radius;
        EXPECT_TRUE(s.down) << radius;
        // From (0,0) to the centre, 70.71; 100 units up to the start and 100 back; the turn's
        // four chords of 141.42.
        EXPECT_NEAR(plotter.statistics().pen_up, 270.7106781, 1e-6) << radius;
        EXPECT_NEAR(plotter.statistics().pen_down[1], 4 * 141.4213562, 1e-6) << radius;
    }
}

// AR: the centre lies (dx, dy) from the pen.
TEST(PlotterArcs, ARelativeArcIsAboutACentreFromThePen) {
    StrokeRecorder sink;
    Plotter plotter(sink);
    plotter.select_pen(1);
    plotter.pen(false);
    plotter.point(100, 0);
    plotter.pen(true);
    plotter.relative_arc(-100, 0, 90, 45);
    EXPECT_EQ(sink.ends, (std::vector<std::string>{"70.711,70.711", "0,100"}));
}

// The estimate: pen-down moves at the VS in force up to the pen's fastest, pen-up moves at
// the pen table's pen-up speed, each pen change at its time.
TEST(PlotterTime, SpeedsAreCappedAndPenChangesTimed) {
    StrokeRecorder sink;
    Plotter plotter(sink);
    PenTable pens;
    pens.pen(2).max_speed_cm_s = 20;
    pens.pen_up_speed_cm_s = 40;
    pens.pen_change_seconds = 3;
    plotter.use_pen_table(pens);
    plotter.speed(500);
    plotter.select_pen(1);
    plotter.pen(true);
    plotter.point(4200, 0);  // 10.5 cm at 42 cm/s: 0.25 s
    plotter.select_pen(2);
    plotter.point(4200, 4000);  // 10 cm at 20 cm/s: 0.5 s
    plotter.pen(false);
    plotter.point(0, 4000);  // 10.5 cm up at 40 cm/s: 0.2625 s
    const PlotStatistics& s = plotter.statistics();
    EXPECT_DOUBLE_EQ(s.pen_down_seconds, 0.75);
    EXPECT_DOUBLE_EQ(s.pen_up_seconds, 0.2625);
    EXPECT_DOUBLE_EQ(s.pen_change_seconds, 6);
    EXPECT_DOUBLE_EQ(s.seconds(), 7.0125);
    // Before any VS, each pen at its own speed.
    Plotter fresh(sink);
    pens.pen(1).speed_cm_s = 5;
    fresh.use_pen_table(pens);
    fresh.select_pen(1);
    fresh.pen(true);
    fresh.point(2000, 0);  // 5 cm at 5 cm/s
    EXPECT_DOUBLE_EQ(fresh.statistics().pen_down_seconds, 1);
}

// The first instruction whose effect the model does not know, for a resume to refuse.
TEST(PlotterModel, NamesTheFirstInstructionItDoesNotFollow) {
    const std::pair<const char*, const char*> cases[] = {
        {"IN;SP1;PD1,2;", ""},    {"IN;PA10,10;\x1b.BPD1,2;", ""}, {"IN;IW0,0,10,10;ZZ;", "IW"},
        {"IN;pu10,10;IW;", "pu"}, {"IN;\x1b.KPD1,2;", "ESC . K"},
    };
    for (const auto& [stream, unfollowed] : cases) {
        StrokeRecorder sink;
        Plotter plotter(sink);
        zmf::io::MemorySource source(stream);
        parse_stream(source, plotter);
        EXPECT_EQ(plotter.unfollowed(), unfollowed) << zmf::test::escape(stream);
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
}  // namespace zmf::rdgl
