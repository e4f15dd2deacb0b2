// The -W value's reading: a decimal number into a double, bit for bit as the C library's
// strtod reads it (this test runs in the C locale), for numbers halfway between two doubles,
// at the ends of the range and with many digits; and what reads as no number or as its
// decimal beginning only.
#include "numeric/decimal_double.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace zmf::test {
namespace {

// The exact decimal text of n * 2^exponent, n given by its decimal digits, from whole-number
// arithmetic on digit strings.
std::string exact_decimal(std::string digits, int exponent) {
    auto multiply = [&digits](uint64_t factor) {
        uint64_t carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            uint64_t v = static_cast<uint64_t>(*it - '0') * factor + carry;
            *it = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        std::string head;
        for (; carry > 0; carry /= 10) {
            head.insert(head.begin(), static_cast<char>('0' + carry % 10));
        }
        digits.insert(0, head);
    };
    // Powers of 2 or 5 twelve at a time, then one at a time.
    auto multiply_power = [&multiply](uint64_t base, int count) {
        uint64_t twelve = 1;
        for (int i = 0; i < 12; ++i) {
            twelve *= base;
        }
        for (; count >= 12; count -= 12) {
            multiply(twelve);
        }
        for (; count > 0; --count) {
            multiply(base);
        }
    };
    if (exponent >= 0) {
        multiply_power(2, exponent);
        return digits;
    }
    // sig * 2^-n = sig * 5^n / 10^n.
    multiply_power(5, -exponent);
    return digits + "e" + std::to_string(exponent);
}

::testing::AssertionResult read_as_strtod(const std::string& text) {
    double expected = std::strtod(text.c_str(), nullptr);
    double got = numeric::decimal_double(text);
    if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << text.substr(0, 80) << ": " << got << " instead of " << expected;
}

TEST(DecimalDouble, ReadsAsStrtodAtTheEndsOfTheRange) {
    for (const char* text :
         {"0.3", "0.5", "1", "2", "0", "-0", "0.911764705882353", "1e308", "1.7976931348623157e308",
          "1.7976931348623158e308",
          // Halfway between the largest double and 2^1024: infinite.
          "1.797693134862315807937289714053e308", "1e309", "2.2250738585072014e-308",
          "4.9406564584124654e-324",
          // Halfway between 0 and the least subnormal: 0; a little more:
          // the subnormal.
          "2.4703282292062327208828439643411e-324", "2.4703282292062327208828439643412e-324",
          "1e-400", "  -12.5e-1", ".5", "5.", "1e99999999", "1e-99999999", "-1e99999999",
          "0.000000000000000000000000000000000000001", "123456789012345678901234567890", "+0.1e+1",
          "0e99999999999"}) {
        EXPECT_TRUE(read_as_strtod(text));
    }
    EXPECT_TRUE(read_as_strtod("0." + std::string(20000, '3')));
    std::string beyond = "1";
    beyond.append(400, '0');
    EXPECT_TRUE(read_as_strtod(beyond));
    EXPECT_TRUE(read_as_strtod("0." + std::string(400, '0') + "1"));
}

TEST(DecimalDouble, NumbersHalfwayBetweenTwoDoublesRoundToTheEvenOne) {
    std::mt19937_64 random(42);
    for (int i = 0; i < 3000; ++i) {
        // (2 * sig + 1) * 2^(exponent - 1): halfway between sig * 2^exponent and the next
        // double up; then one unit more in the last decimal place.
        uint64_t sig = (random() >> 11) | (uint64_t{1} << 52);
        int exponent = static_cast<int>(random() % 400) - 200;
        if (i % 500 == 0) {
            exponent = -1074 - static_cast<int>(random() % 20);  // among the subnormals
        }
        std::string doubled = exact_decimal(std::to_string(sig), 1);
        doubled.back() = static_cast<char>(doubled.back() + 1);  // an even number, plus 1
        std::string text = exact_decimal(doubled, exponent - 1);
        ASSERT_TRUE(read_as_strtod(text));
        if (exponent > -1000) {
            double tie = numeric::decimal_double(text);
            uint64_t even = (sig & 1) == 0 ? sig : sig + 1;
            ASSERT_EQ(tie, std::ldexp(static_cast<double>(even), exponent)) << text;
        }
        ASSERT_TRUE(read_as_strtod(exact_decimal(std::to_string(sig), exponent)));
        std::size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string suffix = e == std::string::npos ? "" : text.substr(e);
        ASSERT_TRUE(read_as_strtod(mantissa + "1" + suffix + (suffix.empty() ? "e-1" : "")));
    }
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%llu.%llue%d",
                      static_cast<unsigned long long>(random() >> (random() % 64)),
                      static_cast<unsigned long long>(random() >> (random() % 64)),
                      static_cast<int>(random() % 700) - 350);
        ASSERT_TRUE(read_as_strtod(text));
    }
}

// Only the decimal beginning is read: a hex number, an infinity or a NaN reads as its
// decimal part or as nothing, where strtod would read it whole.
TEST(DecimalDouble, OnlyTheDecimalBeginningIsRead) {
    const std::pair<const char*, double> cases[] = {
        {"", 0},       {"abc", 0},   {"0x10", 0},   {"inf", 0},         {"-nan", 0}, {"1e", 1},
        {"1e+", 1},    {"1mm", 1},   {" \t2", 2},   {"--1", 0},         {"+-1", 0},  {".", 0},
        {"-.5", -0.5}, {"5.e1", 50}, {"1e2x", 100}, {"1.5e-1.5", 0.15},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(numeric::decimal_double(text), value) << '"' << text << '"';
    }
    EXPECT_TRUE(std::signbit(numeric::decimal_double("-0")));
}

}  // namespace
}  // namespace zmf::test
