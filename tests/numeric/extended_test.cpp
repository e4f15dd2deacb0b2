// The portable extended format against the x87 itself, operation by operation and bit for
// bit: random operands of every magnitude (huge, tiny, subnormal, infinite, NaN), results
// built to lie exactly halfway between two 64-bit significands, and the worked numbers of the
// arithmetic rules. The comparison runs
// where long double is the x87 format; the worked numbers are checked everywhere.
#include "numeric/extended.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "driver/options.hpp"
#include "numeric/soft_extended.hpp"

namespace zmf::test {
namespace {

// ---- The two forms side by side -------------------------------------------------------

numeric::SoftExtended soft_of(long double v) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &v, sizeof v);
    uint64_t significand = 0;
    uint16_t sign_exponent = 0;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
    return numeric::SoftExtended::from_fields(sign_exponent, significand);
}

long double native_of(numeric::SoftExtended x) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &x.significand, 8);
    std::memcpy(bytes + 8, &x.sign_exponent, 2);
    long double v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

std::string show(numeric::SoftExtended x) {
    char text[64];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

bool same_bits(numeric::SoftExtended a, numeric::SoftExtended b) {
    return a.sign_exponent == b.sign_exponent && a.significand == b.significand;
}

template <typename T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ExtendedAgainstX87 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!numeric::kLongDoubleIsX87) {
            GTEST_SKIP() << "long double is not the x87 format here";
        }
    }

    // One random operand of any class and magnitude. Valid encodings only: an x87 never
    // makes the others.
    numeric::SoftExtended any_value() {
        uint64_t pick = random_() % 16;
        bool negative = (random_() & 1) != 0;
        uint16_t sign = negative ? 0x8000 : 0;
        uint64_t sig = random_() | (uint64_t{1} << 63);
        switch (pick) {
            case 0:
                return numeric::SoftExtended::from_fields(sign, 0);  // zero
            case 1:
                return numeric::SoftExtended::from_fields(
                    sign, sig >> (1 + random_() % 63));  // subnormal
            case 2:
                return numeric::SoftExtended::from_fields(sign | 0x7FFF,
                                                          uint64_t{1} << 63);  // infinity
            case 3: {
                // A NaN, quiet or signalling, with a payload.
                uint64_t payload = random_() >> 2;
                bool quiet = (random_() & 1) != 0;
                uint64_t nan = (uint64_t{1} << 63) | (quiet ? uint64_t{1} << 62 : 0) | payload;
                if (nan == uint64_t{1} << 63) {
                    nan |= 1;
                }
                return numeric::SoftExtended::from_fields(sign | 0x7FFF, nan);
            }
            case 4:
            case 5: {
                // Near the ends of the exponent range.
                uint64_t biased = random_() % 2 == 0 ? 1 + random_() % 80 : 0x7FFE - random_() % 80;
                return numeric::SoftExtended::from_fields(static_cast<uint16_t>(sign | biased),
                                                          sig);
            }
            case 6:
            case 7:
            case 8: {
                // What the converter meets: coordinates, scales and sizes.
                return soft_of(static_cast<long double>(static_cast<int32_t>(random_())) /
                               (1 + random_() % 1000));
            }
            case 9: {
                uint32_t bits = static_cast<uint32_t>(random_());
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                return soft_of(static_cast<long double>(f));
            }
            case 10: {
                uint64_t bits = random_();
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                return soft_of(static_cast<long double>(d));
            }
            default: {
                uint64_t biased = 16383 - 100 + random_() % 200;
                if (pick == 15) {
                    biased = 1 + random_() % 0x7FFE;
                }
                return numeric::SoftExtended::from_fields(static_cast<uint16_t>(sign | biased),
                                                          sig);
            }
        }
    }

    // A 64-bit significand at a random exponent near 1.
    long double significand_value(uint64_t sig, int exponent) {
        return std::ldexp(static_cast<long double>(sig), exponent);
    }

    std::mt19937_64 random_{20261220};
};

// Each operation over pairs of operands, compared with the x87's result bit for bit.
template <typename Soft, typename Native>
void compare_operation(const char* name, numeric::SoftExtended a, numeric::SoftExtended b,
                       Soft soft_op, Native native_op) {
    volatile long double x = native_of(a);
    volatile long double y = native_of(b);
    long double expected = native_op(x, y);
    numeric::SoftExtended got = soft_op(a, b);
    ASSERT_TRUE(same_bits(got, soft_of(expected)))
        << show(a) << " " << name << " " << show(b) << ": " << show(got) << " instead of "
        << show(soft_of(expected));
}

void compare_all_operations(numeric::SoftExtended a, numeric::SoftExtended b) {
    compare_operation(
        "+", a, b, [](numeric::SoftExtended p, numeric::SoftExtended q) { return p + q; },
        [](long double p, long double q) { return p + q; });
    compare_operation(
        "-", a, b, [](numeric::SoftExtended p, numeric::SoftExtended q) { return p - q; },
        [](long double p, long double q) { return p - q; });
    compare_operation(
        "*", a, b, [](numeric::SoftExtended p, numeric::SoftExtended q) { return p * q; },
        [](long double p, long double q) { return p * q; });
    compare_operation(
        "/", a, b, [](numeric::SoftExtended p, numeric::SoftExtended q) { return p / q; },
        [](long double p, long double q) { return p / q; });
    volatile long double x = native_of(a);
    volatile long double y = native_of(b);
    ASSERT_EQ(a < b, x < y) << show(a) << " < " << show(b);
    ASSERT_EQ(a <= b, x <= y) << show(a) << " <= " << show(b);
    ASSERT_EQ(a == b, x == y) << show(a) << " == " << show(b);
    ASSERT_EQ(a > b, x > y) << show(a) << " > " << show(b);
}

TEST_F(ExtendedAgainstX87, RandomOperandsOfEveryClassAndMagnitude) {
    for (int i = 0; i < 1000000; ++i) {
        numeric::SoftExtended a = any_value();
        numeric::SoftExtended b = any_value();
        compare_all_operations(a, b);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Sums and products whose exact value lies halfway between two 64-bit significands (and a
// hair either side): only round-to-nearest-even decides them.
TEST_F(ExtendedAgainstX87, ResultsHalfwayBetweenTwoSignificands) {
    for (int i = 0; i < 300000; ++i) {
        int exponent = static_cast<int>(random_() % 32000) - 16000;
        uint64_t sig = random_() | (uint64_t{1} << 63);
        long double a = significand_value(sig, exponent);
        // Half an ulp of a, exactly, and a little more or less.
        long double half = std::ldexp(1.0L, exponent - 1);
        long double near = std::ldexp(static_cast<long double>(random_() | (uint64_t{1} << 63)),
                                      exponent - 1 - 63);
        for (long double b : {half, -half, near, -near, half * 3, -half * 3}) {
            compare_all_operations(soft_of(a), soft_of(b));
        }
        // Two odd 33-bit numbers: a product of 65 bits is a tie, one of 66 bits is not.
        uint64_t p = (random_() >> 31) | 1 | (uint64_t{1} << 32);
        uint64_t q = (random_() >> 31) | 1 | (uint64_t{1} << 32);
        int shift = static_cast<int>(random_() % 200) - 100;
        compare_all_operations(soft_of(std::ldexp(static_cast<long double>(p), shift)),
                               soft_of(std::ldexp(static_cast<long double>(q), -shift)));
        // The same at the bottom of the range, where the result is subnormal.
        compare_all_operations(soft_of(std::ldexp(static_cast<long double>(p), -8200)),
                               soft_of(std::ldexp(static_cast<long double>(q), -8200)));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ExtendedAgainstX87, ConversionsFromAndToFloatAndDouble) {
    for (int i = 0; i < 1000000; ++i) {
        uint64_t bits = random_();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        float f = 0;
        auto fbits = static_cast<uint32_t>(bits >> 17);
        std::memcpy(&f, &fbits, sizeof f);
        ASSERT_TRUE(same_bits(numeric::SoftExtended::from_double(d), soft_of(d))) << bits;
        ASSERT_TRUE(same_bits(numeric::SoftExtended::from_float(f), soft_of(f))) << fbits;
        auto n = static_cast<int32_t>(bits);
        ASSERT_TRUE(same_bits(numeric::SoftExtended::from_int(n), soft_of(n))) << n;

        numeric::SoftExtended x = any_value();
        volatile long double v = native_of(x);
        ASSERT_TRUE(same_bits(x.to_double(), static_cast<double>(v))) << show(x);
        ASSERT_TRUE(same_bits(x.to_float(), static_cast<float>(v))) << show(x);
        ASSERT_EQ(x.trunc32(), numeric::trunc32_wide(v)) << show(x);
    }
}

// ---- The worked numbers, in the build's form and the portable one ----------------------

TEST(ExtendedWorkedNumbers, PenWidthsAndScales) {
    const std::pair<const char*, int16_t> widths[] = {
        {"0.3", 10}, {"0.5", 16}, {"1", 33}, {"2", 67}};
    for (const auto& [text, width] : widths) {
        EXPECT_EQ(driver::pen_width_from_text(text), width) << text;
        // The same steps: the text read as a double, then extended.
        numeric::PortableExtended w =
            numeric::PortableExtended(std::strtod(text, nullptr)) / 0.025 * 0.85;
        EXPECT_EQ(trunc32(w), width) << text;
    }
    const std::pair<const char*, float> scales[] = {{"1000", 0.4f}, {"500", 0.2f}, {"2000", 0.8f}};
    for (const auto& [text, scale] : scales) {
        EXPECT_EQ(driver::scale_from_text(text), scale) << text;
        EXPECT_EQ((numeric::PortableExtended(numeric::field_value(text)) * 0.4 / 1000.0).to_float(),
                  scale)
            << text;
    }
}

// The mapping with the default scale 0.4f (0.4000000059604645): (3, 0) maps to x 1 and
// (-3, 0) to x -1; 100 maps to 40 and (29500 - 200) to 11720.
TEST(ExtendedWorkedNumbers, MappingAndRings) {
    numeric::PortableExtended scale = 0.4f;
    EXPECT_EQ(trunc32(numeric::PortableExtended(3) * scale), 1);
    EXPECT_EQ(trunc32(numeric::PortableExtended(-3) * scale), -1);
    EXPECT_EQ(trunc32(numeric::PortableExtended(100) * scale), 40);
    EXPECT_EQ(trunc32(numeric::PortableExtended(29300) * scale), 11720);
    // Ring 140 of 280 about the centre 0 from the point 2804 lies exactly halfway in real
    // arithmetic; the extended quotient 2804 / 280 falls just short, giving 1401 (a double
    // computation gives 1402).
    numeric::PortableExtended step = numeric::PortableExtended(2804) / 280;
    EXPECT_EQ(trunc32(numeric::PortableExtended(2804) - step * 140), 1401);
}

}  // namespace
}  // namespace zmf::test
