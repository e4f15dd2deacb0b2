// The line splitter: command letters, the field form and the text form with its escapes.
#include "driver/split_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zmf::test {
namespace {

std::vector<std::string> fields_of(const translator::SplitLine& s) {
    return std::vector<std::string>(s.fields.begin(), s.fields.begin() + s.field_count);
}

TEST(SplitLine, TextFormDecodesEscapesAndCutsAtTheLastComma) {
    const std::pair<std::string, std::string> cases[] = {
        {"S,-1,a\\nb,\n",
         "a\x0D"
         "b"},
        {"S,-1,a\\rb,\n",
         "a\x0A"
         "b"},
        {"S,-1,a\\\\b,\n", "a\\b"},
        {"S,-1,a\\qb,\n", "ab"},
        {"S,-1,1,000,\n", "1,000"},
        {"S,-1,abc\n", ""},
        {"S,-1,ab\\", ""},
        {"S,-1,ab,\\", "ab"},
        {"S,-1\n", ""},
        {"S,-1", ""},
        {"S,-1,,\n", ""},
        {"S,-1, Title ,tail\n", " Title "},
        {"S,-1,x\\,y,\n", "xy"},
    };
    for (const auto& [line, text] : cases) {
        translator::SplitLine s;
        ASSERT_TRUE(driver::split_line(line, s)) << line;
        EXPECT_EQ(std::string(s.text()), text) << line;
        EXPECT_EQ(fields_of(s), std::vector<std::string>{"-1"}) << line;
    }
}

TEST(SplitLine, TextFormIsTestedForEveryLetter) {
    translator::SplitLine s;
    ASSERT_TRUE(driver::split_line("M,-1,100,200,\n", s));
    EXPECT_EQ(s.field_count, 1u);
    EXPECT_EQ(s.field(1), "");
    EXPECT_EQ(std::string(s.text()), "100,200");
}

TEST(SplitLine, FieldFormStoresEveryFieldEndedByAComma) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"M,4,10,,30,40\n", {"4", "10", "", "30"}},
        {"M,2,100,200,\n", {"2", "100", "200"}},
        {"L 1, 2 ,\n", {"1", " 2 "}},
        {"E\n", {}},
        {"E", {}},
        {"E,", {}},
        {"E,,", {""}},
        {"A,-2,0,\n", {"-2", "0"}},
        {"A,-", {}},
    };
    for (const auto& [line, fields] : cases) {
        translator::SplitLine s;
        ASSERT_TRUE(driver::split_line(line, s)) << line;
        EXPECT_EQ(fields_of(s), fields) << line;
        EXPECT_EQ(s.text(), "") << line;
    }
}

// The commas are found several bytes at a time: a comma at every place of a line, beside
// bytes whose codes differ from a comma's in one bit ('-', '.', 0x0C, 0xAC) or lie next to it
// ('+').
TEST(SplitLine, FindsACommaAtEveryPlaceBesideBytesLikeIt) {
    const std::string neighbours[] = {"-", "+", "\xac", ".+", "-1", "0", "\x0c"};
    for (std::size_t length = 0; length < 40; ++length) {
        for (const std::string& beside : neighbours) {
            for (std::size_t at = 0; at < length; ++at) {
                // After a first field (so that no line takes the text form), `length` bytes
                // of `beside` with a comma at `at`, then a last comma.
                std::string body;
                while (body.size() < length) {
                    body += beside;
                }
                body.resize(length);
                body[at] = ',';
                std::string line = "M,0," + body + ",\n";
                std::vector<std::string> expected{"0", body.substr(0, at), body.substr(at + 1)};
                translator::SplitLine s;
                ASSERT_TRUE(driver::split_line(line, s));
                ASSERT_EQ(fields_of(s), expected) << line;
            }
        }
    }
}

TEST(SplitLine, KeepsThirtyTwoFieldsAndDropsTheRest) {
    std::string line = "D,";
    for (int i = 0; i < 40; ++i) {
        line += std::to_string(i) + ",";
    }
    translator::SplitLine s;
    ASSERT_TRUE(driver::split_line(line, s));
    ASSERT_EQ(s.field_count, 32u);
    EXPECT_EQ(s.fields[31], "31");
    EXPECT_EQ(s.field(32), "");
}

TEST(SplitLine, KeepsOnlyTheEighteenCommandLetters) {
    for (char c : std::string("IEXLTCDBVAOMNPFSK%")) {
        translator::SplitLine s;
        EXPECT_TRUE(driver::split_line(std::string(1, c) + ",0,\n", s)) << c;
        EXPECT_EQ(s.letter, c);
    }
    for (std::string line : {"", "\n", " M,2,0,0,\n", "m,2,0,0,\n", "Z,0,\n", "#\n", "\x80,\n"}) {
        translator::SplitLine s;
        EXPECT_FALSE(driver::split_line(line, s)) << line;
    }
}

TEST(SplitLine, SeesNothingAfterANulByte) {
    // Fields are views into the line, so each line outlives its split.
    const std::string fields_line("M,2,\0,5,\n", 9);
    const std::string leading_nul("\0M,2,\n", 6);
    const std::string text_line("S,-1,ab,c\0d,\n", 13);
    translator::SplitLine s;
    ASSERT_TRUE(driver::split_line(fields_line, s));
    EXPECT_EQ(fields_of(s), std::vector<std::string>{"2"});
    EXPECT_FALSE(driver::split_line(leading_nul, s));
    ASSERT_TRUE(driver::split_line(text_line, s));
    EXPECT_EQ(s.text(), "ab");
}

}  // namespace
}  // namespace zmf::test
