// Each pen's speed from the owner's pen table ("1=black/0.3/20"): read alike by every program
// that reads the table, tables without speeds read as before, and written by svg2rd's stream
// after each pen selection (bytes worked out by hand).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "preview/pen_table.hpp"
#include "svg/pens.hpp"
#include "svg/stream_writing.hpp"

namespace zmf::svg {
namespace {

TEST(PenSpeed, TheTableGivesEachPenItsSpeed) {
    struct Case {
        const char* text;
        int pen;
        double width_mm;
        double speed;
        bool named;
    };
    const Case cases[] = {
        {"1=black/0.3/20", 1, 0.3, 20, true},
        {"2=red/0.5/2.5", 2, 0.5, 2.5, true},
        // An empty width before a speed keeps the width.
        {"3=green//5", 3, 0.3, 5, true},
        {"4=//0.1", 4, 0.3, 0.1, true},
        // As stored tables have them: no speed named, the plotter's own.
        {"1=black/0.3,2=red", 1, 0.3, 10, false},
        {"2=red", 2, 0.3, 10, false},
        {"5=/0.7", 5, 0.7, 10, false},
    };
    for (const Case& c : cases) {
        zmf::io::Result<preview::NamedPens> table = preview::read_pen_table(c.text);
        ASSERT_TRUE(table.ok()) << c.text << ": " << table.message();
        const rdgl::Pen& pen = table->table.pen(c.pen);
        EXPECT_EQ(pen.width_mm, c.width_mm) << c.text;
        EXPECT_EQ(pen.speed_cm_s, c.speed) << c.text;
        EXPECT_EQ(table->named_speeds[static_cast<std::size_t>(c.pen)], c.named) << c.text;
        Pens pens = pens_of_table(table.value());
        EXPECT_EQ(pens.speeds.cm_s[static_cast<std::size_t>(c.pen)], c.speed) << c.text;
        EXPECT_EQ(pens.speeds.given[static_cast<std::size_t>(c.pen)], c.named) << c.text;
    }
}

TEST(PenSpeed, ASpeedOutOfRangeOrNoNumberIsRefused) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"1=black/0.3/0", "'0' is no speed in cm/s from 0.1 to 1000"},
        {"1=black/0.3/1001", "'1001' is no speed in cm/s from 0.1 to 1000"},
        {"1=black/0.3/fast", "'fast' is no speed in cm/s from 0.1 to 1000"},
        {"1=black/0.3/20/4", "'20/4' is no speed in cm/s from 0.1 to 1000"},
        {"1=black/0.3/", "'' is no speed in cm/s from 0.1 to 1000"},
        // Refused as before.
        {"1=black/", "'' is no width"},
        {"9=black/0.3/20", "'9=black/0.3/20' is no N=COLOUR/MM/CM_S with a pen N from 1 to 8"},
    };
    for (const Case& c : cases) {
        zmf::io::Result<preview::NamedPens> table = preview::read_pen_table(c.text);
        EXPECT_FALSE(table.ok()) << c.text;
        EXPECT_NE(table.message().find(c.why), std::string::npos)
            << c.text << ": " << table.message();
    }
}

PenSpeeds speeds_of(const char* table) {
    zmf::io::Result<preview::NamedPens> read = preview::read_pen_table(table);
    EXPECT_TRUE(read.ok()) << read.message();
    return pens_of_table(read.value()).speeds;
}

Polyline line(double x0, double y0, double x1, double y1) {
    return {{{x0, y0}, {x1, y1}}, false};
}

TEST(PenSpeed, TheStreamSetsEachPensSpeedAfterSelectingIt) {
    struct Case {
        const char* table;
        const char* stream;
    };
    // Pen 1, then 2, then 1 again, a line each.
    const Case cases[] = {
        // Pen 2 has no speed of its own: after pen 1's, it gets the plotter's own back.
        {"1=black/0.3/20,2=red",
         "IN;\r\nPA;\r\nSP1;\r\nVS20;\r\nPU0,0;\r\nPD100,0;\r\nSP2;\r\nVS10;\r\nPU0,10;\r\n"
         "PD100,10;\r\nSP1;\r\nVS20;\r\nPU0,20;\r\nPD100,20;\r\nPU;\r\nSP0;\r\n"},
        // Both the same: set once.
        {"1=black//20,2=red//20",
         "IN;\r\nPA;\r\nSP1;\r\nVS20;\r\nPU0,0;\r\nPD100,0;\r\nSP2;\r\nPU0,10;\r\n"
         "PD100,10;\r\nSP1;\r\nPU0,20;\r\nPD100,20;\r\nPU;\r\nSP0;\r\n"},
        // The first pen has none: the plotter's own until pen 2's.
        {"1=black,2=red//2.5",
         "IN;\r\nPA;\r\nSP1;\r\nPU0,0;\r\nPD100,0;\r\nSP2;\r\nVS2.5;\r\nPU0,10;\r\n"
         "PD100,10;\r\nSP1;\r\nVS10;\r\nPU0,20;\r\nPD100,20;\r\nPU;\r\nSP0;\r\n"},
        // No speed in the table: no VS, as before.
        {"1=black/0.3,2=red",
         "IN;\r\nPA;\r\nSP1;\r\nPU0,0;\r\nPD100,0;\r\nSP2;\r\nPU0,10;\r\n"
         "PD100,10;\r\nSP1;\r\nPU0,20;\r\nPD100,20;\r\nPU;\r\nSP0;\r\n"},
    };
    for (const Case& c : cases) {
        std::string stream;
        StreamWriter writer(stream, speeds_of(c.table));
        writer.path(1, line(0, 0, 100, 0));
        writer.path(2, line(0, 10, 100, 10));
        writer.path(1, line(0, 20, 100, 20));
        writer.finish();
        EXPECT_EQ(stream, c.stream) << c.table;
    }
}

}  // namespace
}  // namespace zmf::svg
