// One-byte and Shift_JIS text output.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"
#include "translator/sjis.hpp"

namespace zmf::test {
namespace {

using test::MemoryPlotter;

// The text state for one test. Size 1000 gives a body of 140 plotter units, since sizes and
// spacings are multiplied by 0.14; the expected numbers below build on that.
struct Text {
    char kind = '0';
    char style = '0';
    int32_t direction = 0;
    int32_t size = 1000;
    int32_t spacing = 0;
};

// Runs one line on a fresh plotter with the pen at 1000,2000 and returns all that was sent. Tests
// that need state to last from one string to the next must use their own MemoryPlotter instead.
std::string plot(const Text& text, std::string_view line, int16_t pen_width = 10) {
    translator::Settings settings;
    settings.pen_width = pen_width;
    MemoryPlotter plotter(settings);
    translator::TranslatorState& s = plotter.state();
    s.font_kind = text.kind;
    s.font_style = text.style;
    s.text_direction = text.direction;
    s.text_size = text.size;
    s.text_spacing = text.spacing;
    s.cur_x = 1000;
    s.cur_y = 2000;
    return plotter.feed({line});
}

// After the opening move, each character sends its size, its label ended by the byte 0x03, and a
// move to the next position. The position is cut to a whole number after every character: 1000 +
// 94.64 gives 1094, then 1094 + 78.4 gives 1172, where an uncut sum would reach 1173. The SI sizes
// are units times 0.00175, so 94.64 gives 0.166 and the body of 140 gives 0.245.
TEST(Text, WorkedOneByteString) {
    EXPECT_EQ(plot({}, "S,-1,Ab,"),
              "PU1000,2000;\r\n"
              "SI0.166,0.245;\r\nLBA\x03"
              "PU1094,2000;\r\n"
              "SI0.137,0.245;\r\nLBb\x03"
              "PU1172,2000;\r\n");
}

// With a pen width of 10 the copies land 10 and 20 units further on, without a new SI. The advance
// still counts from the first copy, so the next character starts at 1094 and not at 1114.
TEST(Text, OverstruckStyleDrawsTwoShiftedCopies) {
    Text bold;
    bold.style = '3';
    EXPECT_EQ(plot(bold, "S,-1,Ab,"),
              "PU1000,2000;\r\n"
              "SI0.166,0.245;\r\nLBA\x03"
              "PU1010,2000;\r\nLBA\x03"
              "PU1020,2000;\r\nLBA\x03"
              "PU1094,2000;\r\n"
              "SI0.137,0.245;\r\nLBb\x03"
              "PU1104,2000;\r\nLBb\x03"
              "PU1114,2000;\r\nLBb\x03"
              "PU1172,2000;\r\n");
    // Style 2 draws each character once; only styles 1 and 3 are overstruck in these tests.
    Text slanted;
    slanted.style = '2';
    EXPECT_EQ(plot(slanted, "S,-1,A,"),
              "PU1000,2000;\r\nSI0.166,0.245;\r\nLBA\x03PU1094,2000;\r\n");
}

// Any of these nonzero directions, even -1, moves toward larger y with x unchanged, and the
// overstruck copies shift along y as well.
TEST(Text, VerticalDirectionsMoveAlongY) {
    for (int32_t direction : {1, 2, -1}) {
        Text t;
        t.direction = direction;
        t.style = '1';
        EXPECT_EQ(plot(t, "S,-1,A,"),
                  "PU1000,2000;\r\n"
                  "SI0.166,0.245;\r\nLBA\x03"
                  "PU1000,2010;\r\nLBA\x03"
                  "PU1000,2020;\r\nLBA\x03"
                  "PU1000,2094;\r\n")
            << direction;
    }
}

TEST(Text, SpacingIsAddedAndTheSumTruncatedTowardZero) {
    const std::pair<int32_t, const char*> cases[] = {
        {-10, "PU1077,2000;"},   // 78.4 - 1.4
        {-1000, "PU939,2000;"},  // 78.4 - 140 = -61.6
        {100, "PU1092,2000;"},   // 78.4 + 14
    };
    for (const auto& [spacing, end] : cases) {
        Text t;
        t.spacing = spacing;
        std::string sent = plot(t, "S,-1,b,");
        EXPECT_NE(sent.find(end), std::string::npos) << spacing << ": " << sent;
    }
    // Spacing widens the step but not the letter: 94.64 + 14 moves to 1108 and 78.4 + 14 on to
    // 1200, while the SI width of 'b' stays 0.137.
    Text wide;
    wide.spacing = 100;
    EXPECT_NE(plot(wide, "S,-1,Ab,").find("PU1108,2000;\r\nSI0.137,0.245;\r\nLBb\x03PU1200,2000;"),
              std::string::npos);
}

// Size 4375 gives 'a' an advance of exactly 343; spacing -1900 is -266 less a little, since
// the double 0.14 is a little above 0.14. The extended sum stays below 77 and truncates to 76;
// double would round it to 77.
TEST(Text, AdvanceIsComputedInExtendedPrecision) {
    Text t;
    t.size = 4375;
    t.spacing = -1900;
    std::string sent = plot(t, "S,-1,a,");
    EXPECT_NE(sent.find("PU1076,2000;"), std::string::npos) << sent;
}

TEST(Text, ControlBytesAreSkipped) {
    const char* ab =
        "PU1000,2000;\r\nSI0.166,0.245;\r\nLBA\x03PU1094,2000;\r\n"
        "SI0.137,0.245;\r\nLBb\x03PU1172,2000;\r\n";
    EXPECT_EQ(plot({}, "S,-1,A\\nb,"), ab);
    // The literal is split after \x1f because 'b' is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(plot({},
                   "S,-1,\\n\\rA\x01\x1f"
                   "b\\n,"),
              ab);
    // Lines that leave no character to draw still send the opening move to the current point, and
    // nothing after it. The form with a 4 in place of -1 counts as one of these.
    for (std::string_view line : {"S,-1,,", "S,-1,\\n\\r,", "S,4,Ab,", "K,-1,,", "K,-1,\x01\\n,"}) {
        EXPECT_EQ(plot({}, line), "PU1000,2000;\r\n") << line;
    }
}

// The byte is sent unchanged, and its advance of 142 units is wider than the body of 140, so the
// SI width exceeds the height.
TEST(Text, HighBytesTakeTheWidestClass) {
    EXPECT_EQ(plot({}, "S,-1,\xE9,"),
              "PU1000,2000;\r\nSI0.249,0.245;\r\nLB\xe9\x03PU1142,2000;\r\n");
    Text fixed;
    fixed.kind = '4';
    // 0.591 em advance and 0.8 em body: 82.74 and 112 plotter units.
    EXPECT_EQ(plot(fixed, "S,-1,i,"), "PU1000,2000;\r\nSI0.145,0.196;\r\nLBi\x03PU1082,2000;\r\n");
}

// The Shift_JIS pair is sent as its JIS code between ESC K and ESC H: 82A0 goes out as 24 22. The
// advance is the whole body, 140 units.
TEST(Text, WorkedTwoByteStrings) {
    EXPECT_EQ(plot({}, "K,-1,\x82\xA0,"),
              "PU1000,2000;\r\nSI0.245,0.245;\r\n"
              "LB\x1bK\x24\x22\x1bH\x03PU1140,2000;\r\n");
    // The Greek letter is drawn at one and a half times the size, 210 units instead of 140. It is
    // moved back by half the excess, 35 units, to stay centred in its cell, and the next position
    // is still 1000 + 140.
    EXPECT_EQ(plot({}, "K,-1,\x83\xBF,"),
              "PU1000,2000;\r\nPU965,2000;\r\nSI0.368,0.368;\r\n"
              "LB\x1bK\x26\x41\x1bH\x03PU1140,2000;\r\n");
}

TEST(Text, OnlyLowerCaseGreekIsEnlarged) {
    // 83BF and 83D6 are the two ends of the enlarged range, with 83BE and 83D7 just outside it.
    // 839F and 83B6 are the first and last capital letters, which keep the normal size.
    const std::pair<const char*, bool> cases[] = {
        {"\x83\xBF", true},  {"\x83\xD6", true},  {"\x83\xBE", false},
        {"\x83\xD7", false}, {"\x83\x9F", false}, {"\x83\xB6", false},
    };
    for (const auto& [pair, greek] : cases) {
        std::string sent = plot({}, std::string("K,-1,") + pair + ",");
        EXPECT_EQ(sent.find("SI0.368,0.368;") != std::string::npos, greek) << sent;
        EXPECT_EQ(sent.find("PU965,2000;") != std::string::npos, greek) << sent;
    }
}

TEST(Text, BoldGreekCopiesStartFromTheMovedBackPoint) {
    Text bold;
    bold.style = '1';
    // The copies count from 965, giving 975 and 985, but the closing move counts from the original
    // point and goes to 1140.
    EXPECT_EQ(plot(bold, "K,-1,\x83\xBF,"),
              "PU1000,2000;\r\nPU965,2000;\r\nSI0.368,0.368;\r\n"
              "LB\x1bK\x26\x41\x1bH\x03"
              "PU975,2000;\r\nLB\x1bK\x26\x41\x1bH\x03"
              "PU985,2000;\r\nLB\x1bK\x26\x41\x1bH\x03"
              "PU1140,2000;\r\n");
}

// A control byte is skipped only where a pair would begin. As a second byte it belongs to the
// pair, which is then invalid and drawn as the geta mark, JIS 222E.
TEST(Text, InvalidPairsAreDrawnAsTheGetaMarkAndALoneByteIsIgnored) {
    const char* geta = "PU1000,2000;\r\nSI0.245,0.245;\r\nLB\x1bK\x22\x2e\x1bH\x03PU1140,2000;\r\n";
    EXPECT_EQ(plot({}, "K,-1,\x83\\n,"), geta);  // a control byte as the second byte
    EXPECT_EQ(plot({}, "K,-1,AB,"), geta);
    // The leading newline is dropped by itself, so the pairing starts correctly at 82A0; the last
    // 0x82 has no partner and draws nothing.
    EXPECT_EQ(plot({}, "K,-1,\\n\x82\xA0\x82,"),
              "PU1000,2000;\r\nSI0.245,0.245;\r\n"
              "LB\x1bK\x24\x22\x1bH\x03PU1140,2000;\r\n");
}

TEST(Text, TwoByteVerticalStepUsesTheBody) {
    Text t;
    t.direction = 1;
    t.spacing = 100;
    // The step is the body of 140 plus the spacing of 100 * 0.14 = 14, so y moves from 2000 to
    // 2154.
    EXPECT_EQ(plot(t, "K,-1,\x82\xA0,"),
              "PU1000,2000;\r\nSI0.245,0.245;\r\n"
              "LB\x1bK\x24\x22\x1bH\x03PU1000,2154;\r\n");
}

TEST(Text, TextContinuesFromTheLastCharacter) {
    MemoryPlotter plotter;
    plotter.state().text_size = 1000;
    plotter.state().cur_x = 1000;
    plotter.state().cur_y = 2000;
    plotter.feed({"S,-1,A,", "K,-1,\x82\xA0,"});
    // The state holds the truncated position after 'A', and the two-byte string starts from there.
    EXPECT_EQ(plotter.state().cur_x, 1094 + 140);
    EXPECT_EQ(plotter.state().polyline_open, 0);
}

// Sizes and steps follow every change of the text state between strings.
TEST(Text, EachStringUsesTheTextStateInForce) {
    MemoryPlotter plotter;
    translator::TranslatorState& s = plotter.state();
    s.font_kind = '0';
    s.text_size = 1000;
    s.cur_x = 1000;
    s.cur_y = 2000;
    std::string sent = plotter.feed({"S,-1,A,"});
    s.text_size = 2000;  // 'A': 189.28 units, body 280
    sent += plotter.feed({"S,-1,A,"});
    s.text_spacing = 100;  // 14 more
    sent += plotter.feed({"S,-1,A,"});
    // The spacing of 100 is still in force, so the step is 165.48 + 14 = 179.48 and the pen moves
    // from 1486 to 1665.
    s.font_kind = '4';  // 0.591 em: 165.48, body 224
    sent += plotter.feed({"S,-1,A,"});
    EXPECT_EQ(sent,
              "PU1000,2000;\r\nSI0.166,0.245;\r\nLBA\x03PU1094,2000;\r\n"
              "PU1094,2000;\r\nSI0.331,0.490;\r\nLBA\x03PU1283,2000;\r\n"
              "PU1283,2000;\r\nSI0.331,0.490;\r\nLBA\x03PU1486,2000;\r\n"
              "PU1486,2000;\r\nSI0.290,0.392;\r\nLBA\x03PU1665,2000;\r\n");
}

// A zero size does not suppress the text: the label is still sent, and the pen stays where it was
// because the advance is 0.
TEST(Text, ZeroSizeSendsZeroSizes) {
    Text t;
    t.size = 0;
    EXPECT_EQ(plot(t, "S,-1,A,"), "PU1000,2000;\r\nSI0.000,0.000;\r\nLBA\x03PU1000,2000;\r\n");
}

TEST(SjisToJis, StandardConversion) {
    // A result of 0 means that the code is no valid pair. The rows test the edges: 7F is no second
    // byte, so 817E and 8180 are neighbours in JIS; 819E ends a row at 217E, while 889F begins one
    // at 3021; the first bytes jump from 9F to E0, yet 5E7E is followed by 5F21; and EFFC is the
    // last code accepted.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x8140, 0x2121}, {0x8180, 0x2160}, {0x82A0, 0x2422}, {0x83BF, 0x2641}, {0x889F, 0x3021},
        {0x9FFC, 0x5E7E}, {0xE040, 0x5F21}, {0xEAA4, 0x7426}, {0x817E, 0x215F}, {0x819E, 0x217E},
        {0xEFFC, 0x7E7E}, {0x8000, 0},      {0xA0A0, 0},      {0xF040, 0},      {0x817F, 0},
        {0x81FD, 0},      {0x813F, 0},      {0x4141, 0},      {0x830D, 0},
    };
    for (const auto& [sjis, jis] : cases) {
        EXPECT_EQ(translator::sjis_to_jis(sjis), jis) << std::hex << sjis;
    }
}

}  // namespace
}  // namespace zmf::test
