// Reading in MS-DOS text mode: CR LF pairs, 254-character reads, NUL bytes, read errors.
#include "driver/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zmf::test {
namespace {

// Stops at the first result that is not a line, so the end of input and a read error look alike
// here; the read error test therefore calls the reader itself.
std::vector<std::string> read_all(std::string_view bytes, std::size_t block) {
    io::MemorySource source(bytes);
    driver::LineReader reader(source, block);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line) == driver::LineReader::Result::line) {
        // Copied into a string, so the list does not depend on how long the viewed bytes last.
        lines.emplace_back(line);
    }
    return lines;
}

// Each case is read with blocks of every size from 1 to 7 and a large one, so that CR LF
// pairs and line ends fall on every block boundary.
void expect_lines(std::string_view bytes, const std::vector<std::string>& expected) {
    for (std::size_t block : {1, 2, 3, 4, 5, 6, 7, 65536}) {
        EXPECT_EQ(read_all(bytes, block), expected) << "block size " << block;
    }
}

TEST(LineReader, CrLfReadsAsOneLineFeed) {
    expect_lines("a\r\nbc\r\n\r\nd", {"a\n", "bc\n", "\n", "d"});
}

TEST(LineReader, ACarriageReturnWithoutLineFeedStays) {
    // Of the two carriage returns before the line feed only the second belongs to the pair; the
    // last one ends the input with nothing after it to pair with.
    expect_lines("a\rb\r\r\nc\r", {"a\rb\r\n", "c\r"});
}

TEST(LineReader, LongLinesArriveInPartsOf254) {
    std::string line(600, 'x');
    // 600 = 254 + 254 + 92, and the line feed still fits into the third part.
    expect_lines(line + "\n" + "y\n", {std::string(254, 'x'), std::string(254, 'x'),
                                       std::string(92, 'x') + "\n", "y\n"});
}

TEST(LineReader, ACrLfPairCountsAsOneCharacterOfTheRead) {
    std::string line(253, 'x');
    expect_lines(line + "\r\n" + "z", {line + "\n", "z"});
    // Here the 254 characters fill the read before the pair, so the line end arrives alone as the
    // next part.
    expect_lines(std::string(254, 'x') + "\r\n", {std::string(254, 'x'), "\n"});
}

TEST(LineReader, KeepsNulAndCtrlZBytes) {
    // The explicit lengths keep the bytes after the NUL, where a plain literal would be cut.
    expect_lines(std::string("a\0b\n\x1a\n", 6), {std::string("a\0b\n", 4), "\x1a\n"});
}

TEST(LineReader, EmptyInputHasNoLine) {
    expect_lines("", {});
}

class FailingSource : public io::ByteSource {
  public:
    ssize_t read(char* data, std::size_t size) override {
        if (served_) {
            return -1;
        }
        served_ = true;
        std::string_view first = "one\ntwo\npart";
        // Copies at most size bytes; a block below 12 would lose the rest of the text, since each
        // later call fails.
        std::size_t n = first.copy(data, size);
        return static_cast<ssize_t>(n);
    }

  private:
    bool served_ = false;
};

TEST(LineReader, AReadErrorIsNotTheEnd) {
    FailingSource source;
    driver::LineReader reader(source);
    std::string_view line;
    ASSERT_EQ(reader.next(line), driver::LineReader::Result::line);
    EXPECT_EQ(line, "one\n");
    ASSERT_EQ(reader.next(line), driver::LineReader::Result::line);
    EXPECT_EQ(line, "two\n");
    // The unfinished "part" must not pass for a last line without a line feed.
    EXPECT_EQ(reader.next(line), driver::LineReader::Result::error);
}

}  // namespace
}  // namespace zmf::test
