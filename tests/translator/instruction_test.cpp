// Number formatting of instructions: plain decimals and "%.3f" of single-precision values.
#include "translator/instruction.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zmf::test {
namespace {

std::string fixed3(float v) {
    translator::InstructionText ins;
    ins.put_fixed3(v);
    return std::string(ins.view());
}

std::string printf_fixed3(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
}

TEST(Instruction, PrintsCharacterSizesAsPrintfDoes) {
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
    translator::InstructionText ins;
    ins.put("PU").put_pair(-2147483647 - 1, 0).put_byte(',').put(2147483647).put(";\r\n");
    EXPECT_EQ(ins.view(), "PU-2147483648,0,2147483647;\r\n");
}

// Every length of number, at both ends of each, and the signs, as "%d" prints them.
TEST(Instruction, PrintsDecimalsOfEveryLengthAsPrintfDoes) {
    std::vector<int32_t> values = {0, -1, 2147483647, -2147483647 - 1};
    for (int32_t power = 1; power <= 100000000; power *= 10) {
        for (int32_t v : {power - 1, power, power + 1, 10 * power - 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (int32_t v : values) {
        int32_t opposite = v == INT32_MIN ? v : -v;
        translator::InstructionText ins;
        ins.put_pair(v, opposite);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d,%d", v, opposite);
        EXPECT_EQ(ins.view(), expected) << v;
    }
}

// A pair of numbers as "%d,%d" prints it: every four-digit number, which goes by a path of its
// own when its partner has four digits too, beside numbers at and past the ends of that
// range.
TEST(Instruction, PrintsPairsOfNumbersAsPrintfDoes) {
    const int32_t partners[] = {1000, 1234, 9999, 999, 10000, 0, 7, -1000, -9999};
    for (int32_t v = 990; v <= 10010; ++v) {
        for (int32_t partner : partners) {
            for (auto [x, y] : {std::pair{v, partner}, std::pair{partner, v}}) {
                char expected[32];
                std::snprintf(expected, sizeof expected, "%d,%d", x, y);
                char text[2 * numeric::kLongestDecimal + 1];
                char* end = numeric::put_decimal_pair(text, x, y);
                ASSERT_EQ(std::string(text, end), expected);
            }
        }
    }
}

// Four numbers cut into digits at once: every number at and around the four-digit range, in
// each of the four places; any number of another length leaves the four to the plain path.
TEST(Instruction, CutsFourFourDigitNumbersAtOnce) {
    for (int32_t v = 990; v <= 10010; ++v) {
        for (std::size_t place = 0; place < 4; ++place) {
            int32_t numbers[4] = {1000, 5678, 9999, 4321};
            numbers[place] = v;
            char digits[16] = {};
            bool cut = numeric::four_digit_quad(numbers, digits);
            ASSERT_EQ(cut, v >= 1000 && v <= 9999) << v;
            if (cut) {
                char expected[32];
                std::snprintf(expected, sizeof expected, "%d%d%d%d", numbers[0], numbers[1],
                              numbers[2], numbers[3]);
                ASSERT_EQ(std::string(digits, 16), expected);
            }
        }
    }
    const int32_t far[][4] = {{-1000, 1000, 1000, 1000},
                              {1000, 1000, 1000, 2147483647},
                              {1000, -2147483647 - 1, 1000, 1000},
                              {1000, 1000, 65536 + 1000, 1000}};
    for (const auto& numbers : far) {
        char digits[16] = {};
        EXPECT_FALSE(numeric::four_digit_quad(numbers, digits))
            << numbers[0] << numbers[1] << numbers[2] << numbers[3];
    }
}

// Whatever is sent while an instruction is formatted in place goes after the bytes the
// instruction holds so far; the instruction's later bytes follow it. Nothing is overwritten,
// also where the buffer fills in between.
TEST(Instruction, BytesSentWhileFormattingInPlaceKeepTheirOrder) {
    for (std::size_t already : {std::size_t{0}, std::size_t{65536 - 300}, std::size_t{65536 - 3}}) {
        std::string sink;
        output::Channel channel;
        channel.open_memory(sink);
        std::string filler(already, 'f');
        channel.send_string(filler);
        {
            translator::Instruction outer(channel);
            outer.put("PD").put_pair(1, 2);
            channel.send_string(",");
            outer.put_pair(3, 4);
            {
                translator::Instruction inner(channel);
                inner.put(";");
                outer.put("\r");
                inner.put("\n");
            }
            channel.send_string(std::string(70000, 'x'));
            outer.put("SP1;\r\n");
        }
        channel.send_string("\x03");
        ASSERT_TRUE(channel.close_output());
        EXPECT_EQ(sink, filler + "PD1,2,3,4;\r\n" + std::string(70000, 'x') + "SP1;\r\n\x03")
            << already;
    }
}

// On the route to nowhere, or after a failed write, an instruction sends nothing.
TEST(Instruction, NothingIsSentOnTheNoneRoute) {
    output::Channel channel;
    ASSERT_TRUE(channel.open_output(output::Route::none, ""));
    {
        translator::Instruction ins(channel);
        ins.put("PU").put_pair(1, 2).put(";\r\n");
    }
    EXPECT_TRUE(channel.close_output());
}

}  // namespace
}  // namespace zmf::test
