// The pen table's settings, read by one set of rules for every program's options: each value
// in its range, the pen numbers it is for, and what is wrong with any other.
#include "rdgl/pen_table.hpp"

#include <gtest/gtest.h>

namespace zmf::rdgl {
namespace {

TEST(PenTable, EachSettingIsReadInItsRange) {
    PenTable table;
    EXPECT_TRUE(set_pen_width(table, 3, "1.0").ok());
    EXPECT_EQ(table.pen(3).width_mm, 1.0);
    EXPECT_EQ(table.pen(2).width_mm, 0.3);
    EXPECT_EQ(table.widest_mm(), 1.0);
    EXPECT_TRUE(set_pen_width(table, 0, "0.5").ok());  // every pen
    EXPECT_EQ(table.pen(3).width_mm, 0.5);
    EXPECT_EQ(table.pen(200).width_mm, 0.5);  // pens beyond 8 are entry 0's
    EXPECT_TRUE(set_max_speed(table, 0, "20").ok());
    EXPECT_EQ(table.pen(5).max_speed_cm_s, 20);
    EXPECT_TRUE(set_pen_up_speed(table, "60").ok());
    EXPECT_EQ(table.pen_up_speed_cm_s, 60);
    EXPECT_TRUE(set_pen_change_time(table, "0").ok());
    EXPECT_EQ(table.pen_change_seconds, 0);
    EXPECT_TRUE(set_pen_change_time(table, "3600").ok());

    const struct {
        const char* text;
        const char* why;
    } wrong[] = {
        {"0", "'0' is no width in millimetres from 0.01 to 10"},
        {"10.5", "'10.5' is no width in millimetres from 0.01 to 10"},
        {"-1", "'-1' is no width in millimetres from 0.01 to 10"},
        {"1e-1", "'1e-1' is no width in millimetres from 0.01 to 10"},
        {"0x1", "'0x1' is no width in millimetres from 0.01 to 10"},
        {"1..2", "'1..2' is no width in millimetres from 0.01 to 10"},
        {"", "'' is no width in millimetres from 0.01 to 10"},
        {".", "'.' is no width in millimetres from 0.01 to 10"},
    };
    for (const auto& c : wrong) {
        PenTable untouched;
        zmf::io::Status set = set_pen_width(untouched, 1, c.text);
        EXPECT_FALSE(set.ok()) << c.text;
        EXPECT_EQ(set.message(), c.why);
        EXPECT_EQ(untouched.pen(1).width_mm, 0.3) << c.text;
    }
    EXPECT_EQ(set_pen_change_time(table, "3601").message(),
              "'3601' is no time in seconds from 0 to 3600");
    EXPECT_EQ(set_max_speed(table, 1, "0.05").message(),
              "'0.05' is no speed in cm/s from 0.1 to 1000");
}

// The plotter family's own figures: VS10 before any VS, VS42 the fastest, a carousel's pen
// change.
TEST(PenTable, TheDefaultsAreThePlottersOwn) {
    PenTable table;
    EXPECT_EQ(table.pen(1).speed_cm_s, 10);
    EXPECT_EQ(table.pen(1).max_speed_cm_s, 42);
    EXPECT_EQ(table.pen_up_speed_cm_s, 42);
    EXPECT_EQ(table.pen_change_seconds, 4);
    EXPECT_EQ(table.pen(1).color, "#000000");
    EXPECT_EQ(table.pen(0).color, "#808080");
}

}  // namespace
}  // namespace zmf::rdgl
