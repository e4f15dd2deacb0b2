// The field value rule, truncation and the decimal prefix of -W.
#include "numeric/integers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "numeric/extended.hpp"
#include "tests/helpers/row_names.hpp"

namespace zmf::test {
namespace {

// Checks three readings of numbers: a field's text into a 16-bit value, an extended number cut to
// 32 bits, and the length of the decimal part at the start of a text. The field cases run as one
// parameterised test each, named after their text. The truncation tests are typed, so one body
// runs for the native and the portable format, and the same expected numbers hold both to one
// rule.
struct FieldCase {
    std::string text;
    int32_t value;
};

// Values wrap modulo 65536 into the signed range: 40000 - 65536 = -25536, and -32769 + 65536 =
// 32767. Blanks may come before the sign, but one after it, or a second sign, gives 0.
const FieldCase kFieldCases[] = {
    {"40000", -25536},  {"70000", 4464}, {"-32769", 32767}, {"12abc", 12},      {"", 0},
    {"abc", 0},         {"-0", 0},       {" \t+5", 5},      {"\r\n\v\f-7", -7}, {"32767", 32767},
    {"-32768", -32768}, {"65536", 0},    {"4294967297", 1}, {"+-5", 0},         {"1 2", 1},
    {"- 5", 0},
};

// GoogleTest finds this by argument lookup, so it must stay in FieldCase's namespace.
void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.text);
}

class FieldValues : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldValues, ReadAsWrappedSixteenBitValue) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(numeric::field_value(c.text), c.value) << '"' << c.text << '"';
}

constexpr auto field_text = [](const FieldCase& c) { return c.text; };
INSTANTIATE_TEST_SUITE_P(FieldValue, FieldValues, testing::ValuesIn(kFieldCases),
                         test::ByPlace<field_text>());

TEST(FieldValue, WrapsAThousandDigitsWithoutOverflow) {
    // 10^1000 is divisible by 2^32, so only the last digit survives the wrapping.
    std::string digits = "1" + std::string(999, '0') + "7";
    // A reading that stopped at the largest int would give -1 here, its low 16 bits.
    EXPECT_EQ(numeric::field_value(digits), 7);
}

// Truncation, in both forms of the extended type (the native one only where long double
// is the x87 format).
template <typename T>
class Trunc32 : public ::testing::Test {};
using ExtendedForms = ::testing::Types<numeric::NativeExtended, numeric::PortableExtended>;
TYPED_TEST_SUITE(Trunc32, ExtendedForms);

TYPED_TEST(Trunc32, CutsTowardZeroAndKeepsLowThirtyTwoBits) {
    using E = TypeParam;
    // A plain if, so the rest must compile for both types.
    if (std::is_same_v<E, numeric::NativeExtended> && !numeric::kLongDoubleIsX87) {
        GTEST_SKIP() << "long double is not the x87 format here";
    }
    EXPECT_EQ(numeric::trunc32(E(100.4)), 100);
    // Rounding down would give -100.
    EXPECT_EQ(numeric::trunc32(E(-99.6)), -99);
    EXPECT_EQ(numeric::trunc32(E(-0.9)), 0);
    EXPECT_EQ(numeric::trunc32(E(-0.0)), 0);
    EXPECT_EQ(numeric::trunc32(E(4294967296.0) + 5), 5);
    // -(2^31 + 1) has the low 32 bits 0x7FFFFFFF.
    EXPECT_EQ(numeric::trunc32(E(-2147483649.0)), 2147483647);
    EXPECT_EQ(numeric::trunc32(E(1099511627776.0) + 3), 3);  // 2^40 + 3
    EXPECT_EQ(numeric::trunc32(E(-1099511627776.0) - 3), -3);
    // 2^62 + 2^31 + 0.5 and beyond 2^64: only the low 32 bits of the integer count.
    EXPECT_EQ(numeric::trunc32(E(4611686018427387904.0) + 2147483648.0 + 0.5), -2147483647 - 1);
    // 2^63 + 7 fills all 64 bits of the significand, and the factor 8 only moves the exponent. As
    // a double, 2^66 + 56 would lose the 56, since doubles there lie 2^14 apart.
    EXPECT_EQ(numeric::trunc32((E(9223372036854775808.0) + 7) * 8), 56);  // 2^66 + 56
    EXPECT_EQ(numeric::trunc32(-((E(9223372036854775808.0) + 7) * 8)), -56);
}

TYPED_TEST(Trunc32, GivesZeroForInfinityAndNan) {
    using E = TypeParam;
    if (std::is_same_v<E, numeric::NativeExtended> && !numeric::kLongDoubleIsX87) {
        GTEST_SKIP() << "long double is not the x87 format here";
    }
    EXPECT_EQ(numeric::trunc32(E(std::numeric_limits<double>::infinity())), 0);
    EXPECT_EQ(numeric::trunc32(E(-std::numeric_limits<double>::infinity())), 0);
    EXPECT_EQ(numeric::trunc32(E(std::numeric_limits<double>::quiet_NaN())), 0);
    // About 10^616, finite in extended precision: a multiple of 2^32.
    EXPECT_EQ(numeric::trunc32(E(1e308) * 1e308), 0);
}

TEST(DecimalPrefix, TakesOnlyTheDecimalForm) {
    // The length counts leading blanks; an exponent without digits is left out, so "1e+" gives 1.
    const std::pair<std::string, std::size_t> cases[] = {
        {"0.3", 3}, {" 1.5e3x", 6}, {"1e", 1},   {"1e+", 1}, {".5", 2},
        {".", 0},   {"-.5e-1", 6},  {"0x10", 1}, {"inf", 0}, {"nan", 0},
        {"", 0},    {"+", 0},       {"5.", 2},   {"2E2", 3}, {"abc", 0},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(numeric::decimal_prefix_length(text), length) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace zmf::test
