// The reading of numbers from text: one table of texts and rules for whole numbers, one for
// numbers with a fraction, each row with what it must give.
#include "units/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace zmf::units {
namespace {

using Long = WholeRule<long>;

struct WholeCase {
    std::string_view text;
    Long rule;
    std::optional<long> expected;
};

// The rules of the programs' options: a line speed (50 to 4000000), a job option's offset
// (a sign, at most six digits), a job's number in a request (0 and up, "-0" read as 0).
constexpr Long kBaud{50, 4000000};
constexpr Long kOffset{-32768, 32767, true, 6};
constexpr Long kJobNumber{0, std::numeric_limits<long>::max(), true};
// A rule without the minus sign whose range holds 0: "-0" is no number of it.
constexpr Long kPercent{0, 100};

const WholeCase kWholeCases[] = {
    {"9600", kBaud, 9600},
    {"50", kBaud, 50},
    {"4000000", kBaud, 4000000},
    {"49", kBaud, std::nullopt},
    {"4000001", kBaud, std::nullopt},
    {"0009600", kBaud, 9600},  // leading zeros: any number of digits
    {"", kBaud, std::nullopt},
    {"+9600", kBaud, std::nullopt},
    {" 9600", kBaud, std::nullopt},
    {"9600 ", kBaud, std::nullopt},
    {"96.0", kBaud, std::nullopt},
    {"0x2580", kBaud, std::nullopt},
    {"-9600", kBaud, std::nullopt},                    // no minus sign in this rule
    {"99999999999999999999999", kBaud, std::nullopt},  // beyond a long
    {"-32768", kOffset, -32768},
    {"32767", kOffset, 32767},
    {"-32769", kOffset, std::nullopt},
    {"32768", kOffset, std::nullopt},
    {"000100", kOffset, 100},
    {"0000100", kOffset, std::nullopt},  // seven digits
    {"-000100", kOffset, -100},          // the sign is no digit
    {"-", kOffset, std::nullopt},
    {"--1", kOffset, std::nullopt},
    {"1-", kOffset, std::nullopt},
    {"0", kPercent, 0},
    {"100", kPercent, 100},
    {"-0", kPercent, std::nullopt},
    {"0", kJobNumber, 0},
    {"-0", kJobNumber, 0},
    {"-1", kJobNumber, std::nullopt},
    {"12", kJobNumber, 12},
};

TEST(NumberText, WholeNumbersByTheirRules) {
    for (const WholeCase& c : kWholeCases) {
        EXPECT_EQ(read_whole(c.text, c.rule), c.expected) << "'" << c.text << "'";
    }
}

TEST(NumberText, WholeNumbersOfOtherTypes) {
    // As large as the type holds, and no larger.
    WholeRule<int64_t> job{0, INT64_MAX, true};
    EXPECT_EQ(read_whole<int64_t>("9223372036854775807", job), INT64_MAX);
    EXPECT_EQ(read_whole<int64_t>("9223372036854775808", job), std::nullopt);
    // A size in bytes: the whole of an unsigned 64-bit number, and no sign at all.
    WholeRule<uint64_t> size{0, UINT64_MAX};
    EXPECT_EQ(read_whole<uint64_t>("18446744073709551615", size), UINT64_MAX);
    EXPECT_EQ(read_whole<uint64_t>("18446744073709551616", size), std::nullopt);
    EXPECT_EQ(read_whole<uint64_t>("-0", {0, UINT64_MAX, true}), std::nullopt);
    // A port: 1 to 65535.
    WholeRule<unsigned> port{1, 65535};
    EXPECT_EQ(read_whole<unsigned>("8470", port), 8470U);
    EXPECT_EQ(read_whole<unsigned>("0", port), std::nullopt);
    EXPECT_EQ(read_whole<unsigned>("65536", port), std::nullopt);
}

using Form = DecimalRule::Form;

struct DecimalCase {
    std::string_view text;
    DecimalRule rule;
    std::optional<double> expected;
};

// A job option's pen width (above 0, at most 10, two digits before the point and six after);
// the sender's seconds (above 0, at most a day, as the library reads a double); a page side
// (10 to 5000 millimetres, as the library reads it).
constexpr DecimalRule kPenWidth{Form::plain, 0, 10, true, 2, 6};
constexpr DecimalRule kSeconds{Form::library, 0, 86400, true};
constexpr DecimalRule kPageSide{Form::library, 10, 5000};
// An angle in degrees as svg2rd takes one: plain, with a sign.
constexpr DecimalRule kAngle{Form::plain, -360, 360, false, 0, 0, true};

const DecimalCase kDecimalCases[] = {
    {"0.5", kPenWidth, 0.5},
    {".5", kPenWidth, 0.5},
    {"5.", kPenWidth, 5},
    {"10", kPenWidth, 10},
    {"10.000001", kPenWidth, std::nullopt},
    {"0", kPenWidth, std::nullopt},  // not above 0
    {"0.000001", kPenWidth, 0.000001},
    {"0.0000001", kPenWidth, std::nullopt},  // seven digits after the point
    {"010", kPenWidth, std::nullopt},        // three before it
    {".", kPenWidth, std::nullopt},
    {"", kPenWidth, std::nullopt},
    {"1.2.3", kPenWidth, std::nullopt},
    {"-0.5", kPenWidth, std::nullopt},
    {"+0.5", kPenWidth, std::nullopt},
    {"5e-1", kPenWidth, std::nullopt},
    {"0x1", kPenWidth, std::nullopt},
    {"2", kSeconds, 2},
    {"0.25", kSeconds, 0.25},
    {"1e3", kSeconds, 1000},
    {"86400", kSeconds, 86400},
    {"86400.5", kSeconds, std::nullopt},
    {"0", kSeconds, std::nullopt},
    {"-1", kSeconds, std::nullopt},
    {"inf", kSeconds, std::nullopt},
    {"nan", kSeconds, std::nullopt},
    {"1e", kSeconds, std::nullopt},  // the exponent without digits is left over
    {"1e999", kSeconds, std::nullopt},
    {" 2", kSeconds, std::nullopt},
    {"+2", kSeconds, std::nullopt},
    {"0x10", kSeconds, std::nullopt},
    {"10", kPageSide, 10},
    {"5000", kPageSide, 5000},
    {"9.999", kPageSide, std::nullopt},
    {"210.5", kPageSide, 210.5},
    {"2.97e2", kPageSide, 297},
    {"-45", kAngle, -45},
    {"+45", kAngle, 45},
    {"-.5", kAngle, -0.5},
    {"360", kAngle, 360},
    {"-360.5", kAngle, std::nullopt},
    {"+-1", kAngle, std::nullopt},
    {"--1", kAngle, std::nullopt},
    {"-", kAngle, std::nullopt},
    {"+", kAngle, std::nullopt},
    {"1e2", kAngle, std::nullopt},
    {"-inf", kAngle, std::nullopt},
};

TEST(NumberText, DecimalsByTheirRules) {
    for (const DecimalCase& c : kDecimalCases) {
        EXPECT_EQ(read_decimal(c.text, c.rule), c.expected) << "'" << c.text << "'";
    }
}

TEST(NumberText, DecimalRangeMayBeOpenToInfinity) {
    DecimalRule any{Form::library, -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    EXPECT_EQ(read_decimal("inf", any), std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_decimal("-2.5", any), -2.5);
    EXPECT_EQ(read_decimal("nan", any), std::nullopt);
}

}  // namespace
}  // namespace zmf::units
