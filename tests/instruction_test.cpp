// Number formatting of instructions: plain decimals and "%.3f" of single-precision values.
#include "translator/instruction.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace zmf {
namespace {

// Checks InstructionText's three-decimal output against literal strings and against snprintf for
// the same float, then chains integer appends on one object. fixed3 builds a new InstructionText
// for each value, so no earlier text enters a comparison.
std::string fixed3(float v) {
    InstructionText ins;
    ins.put_fixed3(v);
    return std::string(ins.view());
}

std::string printf_fixed3(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
}

TEST(Instruction, PrintsCharacterSizesAsPrintfDoes) {
    // 0.0625, 0.1875 and 1.0625 are exact in binary, so they are real ties and go to the even
    // digit: 62.5 thousandths gives 0.062, 187.5 gives 0.188.
    const std::pair<float, const char*> cases[] = {
        {0.16562f, "0.166"}, {0.245f, "0.245"},    {0.3675f, "0.368"},     {0.0f, "0.000"},
        {-0.0f, "-0.000"},   {-0.0001f, "-0.000"}, {0.0625f, "0.062"},     {0.1875f, "0.188"},
        {1.0625f, "1.062"},  {-2.5f, "-2.500"},    {123.4567f, "123.457"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(fixed3(v), text) << v;
    }
}

TEST(Instruction, FixedThreeMatchesPrintfOverManyValues) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sizes(-50.0f, 50.0f);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds take raw bit patterns, which can reach subnormals, infinities and huge values
        // outside the drawn range.
        float v =
            i % 2 == 0 ? sizes(random) : std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isnan(v)) {
            continue;
        }
        ASSERT_EQ(fixed3(v), printf_fixed3(v)) << std::hexfloat << v;
    }
    for (float v : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), 1e14f, 1e16f}) {
        EXPECT_EQ(fixed3(v), printf_fixed3(v)) << v;
    }
}

TEST(Instruction, PrintsPlainSignedDecimals) {
    InstructionText ins;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int.
    ins.put("PU").put_pair(-2147483647 - 1, 0).put_byte(',').put(2147483647).put(";\r\n");
    EXPECT_EQ(ins.view(), "PU-2147483648,0,2147483647;\r\n");
}

}  // namespace
}  // namespace zmf
