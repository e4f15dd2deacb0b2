// The field value rule, truncation and the decimal prefix of -W.
#include "translator/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zmf {
namespace {

// Feeds fixed tables and single values to field_value, trunc32 and decimal_prefix_length and
// compares the results with literals. The truncation tests work directly on long double, and the
// table loops print the failing text, since all rows share one test.
struct FieldCase {
    std::string text;
    int32_t value;
};

TEST(FieldValue, ReadsDecimalTextAsWrappedSixteenBitValue) {
    // "4294967297" is 2^32 + 1 and wraps to 1; "+-5" and "- 5" give 0 because a digit must follow
    // the sign directly.
    const FieldCase cases[] = {
        {"40000", -25536},
        {"70000", 4464},
        {"-32769", 32767},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"-0", 0},
        {" \t+5", 5},
        {"\r\n\v\f-7", -7},
        {"32767", 32767},
        {"-32768", -32768},
        {"65536", 0},
        {"4294967297", 1},
        {"+-5", 0},
        {"1 2", 1},
        {"- 5", 0},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(field_value(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(FieldValue, WrapsAThousandDigitsWithoutOverflow) {
    // 10^1000 is divisible by 2^32, so only the last digit survives the wrapping.
    std::string digits = "1" + std::string(999, '0') + "7";
    EXPECT_EQ(field_value(digits), 7);
}

TEST(Trunc32, CutsTowardZeroAndKeepsLowThirtyTwoBits) {
    EXPECT_EQ(trunc32(100.4L), 100);
    // Rounding down would give -100 here; cutting toward zero gives -99.
    EXPECT_EQ(trunc32(-99.6L), -99);
    EXPECT_EQ(trunc32(-0.9L), 0);
    EXPECT_EQ(trunc32(4294967296.0L + 5.0L), 5);
    EXPECT_EQ(trunc32(-2147483649.0L), 2147483647);
    EXPECT_EQ(trunc32(1099511627776.0L + 3.0L), 3);  // 2^40 + 3
    // The low 32 bits are taken in two's complement, so -(2^40 + 3) leaves -3.
    EXPECT_EQ(trunc32(-1099511627776.0L - 3.0L), -3);
}

TEST(Trunc32, GivesZeroForInfinityAndNan) {
    EXPECT_EQ(trunc32(std::numeric_limits<long double>::infinity()), 0);
    EXPECT_EQ(trunc32(-std::numeric_limits<long double>::infinity()), 0);
    EXPECT_EQ(trunc32(std::numeric_limits<long double>::quiet_NaN()), 0);
    // The largest finite value is a multiple of 2^32, so its low 32 bits are zero without any
    // special case for its size.
    EXPECT_EQ(trunc32(std::numeric_limits<long double>::max()), 0);
}

TEST(DecimalPrefix, TakesOnlyTheDecimalForm) {
    // Hexadecimal, "inf" and "nan", which strtod would accept, are not taken: "0x10" stops after
    // its first 0.
    const std::pair<std::string, std::size_t> cases[] = {
        {"0.3", 3}, {" 1.5e3x", 6}, {"1e", 1},   {"1e+", 1}, {".5", 2},
        {".", 0},   {"-.5e-1", 6},  {"0x10", 1}, {"inf", 0}, {"nan", 0},
        {"", 0},    {"+", 0},       {"5.", 2},   {"2E2", 3}, {"abc", 0},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(decimal_prefix_length(text), length) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace zmf
