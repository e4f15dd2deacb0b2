// The command line's options.
#include "driver/options.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace zmf::test {
namespace {

translator::Settings with(std::initializer_list<std::string> options) {
    translator::Settings s;
    for (const std::string& o : options) {
        EXPECT_TRUE(driver::apply_option(o, s)) << o;
    }
    return s;
}

TEST(Options, PenWidthUsesExtendedPrecision) {
    // 0.5 / 0.025 * 0.85 is 16.99999... in extended precision; in double it would be 17.
    const std::pair<std::string, int16_t> cases[] = {
        {"0.3", 10},
        {"0.5", 16},
        {"1", 33},
        {"2", 67},
        {"0", 0},
        {"-1", -33},
        {"", 0},
        {"abc", 0},
        {"0x10", 0},
        {"inf", 0},
        {"nan", 0},
        {"1e999", 0},
        {" 1", 33},
        {"1mm", 33},
        {".5", 16},
        {"10000", 12319},
        {"-1e999", 0},
        // Beyond 32 bits the low 16 bits of the exact integer: 339999999999 and
        // 3399999999999999722496 (the extended quotient and product rounded step by step);
        // 1e300's integer has more than 16 trailing zero bits.
        {"1e10", 18431},
        {"1e20", -15360},
        {"1e300", 0},
        // Read as a double first, then extended (a text of 16 or more significant digits is
        // where that differs from reading it straight into extended precision). The steps,
        // with 2^53 = 9007199254740992:
        // - 0.911764705882353 = 31/34 + 10^-15/17. Times 2^53 that is
        //   8212446379322669.176 + 0.530 = 8212446379322669.706, so the double is
        //   8212446379322670 / 2^53 = 31/34 * (1 + 1.0028e-16).
        // - The constants: 0.025 * 2^58 = 7205759403792793.6 rounds up to ...794, so the
        //   double 0.025 is 0.025 * (1 + 5.551e-17); 0.85 * 2^53 = 7656119366529843.2 rounds
        //   down to ...843, so the double 0.85 is 0.85 * (1 - 2.612e-17). Dividing by the one
        //   and multiplying by the other is multiplying by 34 * (1 - 8.163e-17).
        // - The double: 31 * (1 + 1.0028e-16 - 8.163e-17) = 31 * (1 + 1.865e-17) =
        //   31 + 5.8e-16, above 31 by some 330 units of the last place of extended precision
        //   at 31 (2^-59 = 1.73e-18), far more than the two roundings: the pitch is 31.
        // - The text itself (31/34 * (1 + 6.452e-17)) would give 31 * (1 - 1.711e-17) =
        //   31 - 5.3e-16: the pitch 30.
        // So B,5,0,29500,250,29350,1, (the corners (0, 0) and (100, 60)) starts its fill
        // with PU31,31; (fixture pen_width_read_as_double).
        {".911764705882353", 31},
        {"0.9117647058823530", 31},
    };
    for (const auto& [text, width] : cases) {
        EXPECT_EQ(driver::pen_width_from_text(text), width) << text;
    }
}

TEST(Options, MagnificationRoundsToSinglePrecision) {
    EXPECT_EQ(std::bit_cast<uint32_t>(driver::scale_from_text("1000")), 0x3ECCCCCDu);
    EXPECT_EQ(driver::scale_from_text("1000"), 0.4f);
    EXPECT_EQ(driver::scale_from_text("500"), 0.2f);
    EXPECT_EQ(driver::scale_from_text("2000"), 0.8f);
    EXPECT_EQ(driver::scale_from_text(""), 0.0f);
    EXPECT_EQ(driver::scale_from_text("-1000"), -0.4f);
    EXPECT_EQ(driver::scale_from_text("66536"), 0.4f);  // 16-bit: 66536 reads as 1000
}

TEST(Options, OffsetsTakeTheSignAnywhereAndWrapInSixteenBits) {
    const std::pair<std::string, int32_t> cases[] = {
        {"100", 1000},    {"-50", -500}, {"-5", -50},     {"5-", -50}, {"--5", -50},
        {"4000", -25536}, {"", 0},       {"3276", 32760}, {"0", 0},
    };
    for (const auto& [text, amount] : cases) {
        EXPECT_EQ(driver::offset_from_text(text), amount) << text;
    }
}

TEST(Options, OffsetsAddUpAndOtherOptionsReplace) {
    translator::Settings s =
        with({"-X100", "-X100", "-Y-50", "-V20", "-V30", "-W1", "-W2", "-C21", "-C3"});
    EXPECT_EQ(s.x_offset, 2000);
    EXPECT_EQ(s.y_offset, 29000);
    EXPECT_EQ(s.pen_speed, 30);
    EXPECT_EQ(s.pen_width, 67);
    EXPECT_EQ(s.pen_holder[0], 3);
    EXPECT_EQ(s.pen_holder[1], 1);
    EXPECT_EQ(s.pen_holder[2], 3);
}

TEST(Options, PenHolderTakesCodesMinusFortyEight) {
    translator::Settings s = with({"-C9"});
    EXPECT_EQ(s.pen_holder, (std::array<int16_t, 8>{9, 2, 3, 4, 5, 6, 7, 8}));
    s = with({"-CA\xFF"});
    EXPECT_EQ(s.pen_holder[0], 17);
    EXPECT_EQ(s.pen_holder[1], 207);
    s = with({"-C876543210"});
    EXPECT_EQ(s.pen_holder, (std::array<int16_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(Options, FirstCharacterIsNotExaminedAndLetterIsUpperCased) {
    translator::Settings s = with({"/c21", "xnf", "-fw", "-v5", "-m2000"});
    EXPECT_EQ(s.pen_holder[0], 2);
    EXPECT_EQ(s.fill_enabled, 0);
    EXPECT_EQ(s.fill_white, 1);
    EXPECT_EQ(s.pen_speed, 5);
    EXPECT_EQ(s.scale, 0.8f);
}

TEST(Options, FillSwitchesIgnoreOtherValues) {
    translator::Settings s = with({"-Nx", "-F", "-N", "-Fz"});
    EXPECT_EQ(s.fill_enabled, 1);
    EXPECT_EQ(s.fill_white, 0);
    s = with({"-Nfill", "-Fwhite"});
    EXPECT_EQ(s.fill_enabled, 0);
    EXPECT_EQ(s.fill_white, 1);
}

// A missing number reads as zero instead of making the option illegal; 70000 wraps to 70000 -
// 65536 = 4464.
TEST(Options, SpeedWithoutValueIsZeroAndWraps) {
    EXPECT_EQ(with({"-V"}).pen_speed, 0);
    EXPECT_EQ(with({"-V70000"}).pen_speed, 4464);
    EXPECT_EQ(with({"-M"}).scale, 0.0f);
}

TEST(Options, IllegalOptions) {
    for (std::string o : {"-Z", "", "-", "Z", "-\xE9", "-1", "-+C"}) {
        translator::Settings s;
        EXPECT_FALSE(driver::apply_option(o, s)) << o;
    }
}

}  // namespace
}  // namespace zmf::test
