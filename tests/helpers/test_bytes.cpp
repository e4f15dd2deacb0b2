// Helpers for tests: escaped byte texts and an in-memory translator.
#include "tests/helpers/test_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/split_line.hpp"

namespace zmf::test {

namespace {

// Converts between raw bytes and readable escaped text, and runs metafile lines through the real
// splitter and translator into a string. Escaping ends each newline with a real line break that
// unescaping drops, so unescape(escape(b)) gives b back. The case runner compares escaped forms,
// so a mismatch prints one instruction a line.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string unescape(std::string_view escaped) {
    std::string bytes;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '\n') {
            continue;
        }
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == escaped.size()) {
            bytes.push_back(c);
            continue;
        }
        char e = escaped[++i];
        if (e == 'r') {
            bytes.push_back('\r');
        } else if (e == 'n') {
            // Here i stands on the x, so both digits must lie within the text: \x1b gives 1 * 16 +
            // 11 = 27.
            bytes.push_back('\n');
        } else if (e == 'x' && i + 2 < escaped.size() + 0 && hex_digit(escaped[i + 1]) >= 0 &&
                   hex_digit(escaped[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hex_digit(escaped[i + 1]) * 16 + hex_digit(escaped[i + 2])));
            i += 2;
        } else {
            // An unknown or incomplete escape loses only its backslash: \x1 at the end gives the
            // two characters x1.
            bytes.push_back(e);
        }
    }
    return bytes;
}

std::string escape(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would reach %02x as ffffffe9.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            text += hex;
        } else {
            text.push_back(c);
        }
    }
    return text;
}

// Members are built in the order the class declares them, so settings_ and channel_ exist before
// translator_ receives them.
MemoryPlotter::MemoryPlotter(const translator::Settings& settings)
    : settings_(settings), translator_(settings_, channel_) {
    channel_.open_memory(sent_);
}

std::string MemoryPlotter::feed(std::initializer_list<std::string_view> lines) {
    for (std::string_view text : lines) {
        std::string line(text);
        line.push_back('\n');
        translator::SplitLine split;
        // A line the splitter turns down is skipped without a test failure.
        if (driver::split_line(line, split)) {
            translator::translate_command(translator_, split);
        }
    }
    channel_.close_output();
    std::string result;
    // The swap leaves sent_ empty for the reopened channel, so each call returns only its own
    // bytes, while translator_ carries its state over.
    result.swap(sent_);
    channel_.open_memory(sent_);
    return result;
}

translator::Settings unit_scale(int16_t pen_width) {
    translator::Settings s;
    s.scale = 1.0f;
    s.y_offset = 0;
    s.pen_width = pen_width;
    return s;
}

std::string draw_with_colors(const translator::Settings& settings, int32_t fill, int32_t line,
                             int32_t pen, std::string_view metafile_line) {
    MemoryPlotter plotter(settings);
    plotter.state().fill_color = fill;
    plotter.state().line_color = line;
    plotter.state().pen_color = pen;
    return plotter.feed({metafile_line});
}

// A fresh plotter keeps one case's state out of the next, and EXPECT_EQ lets later cases run after
// a mismatch.
void run_cases(std::initializer_list<Case> cases, const translator::Settings& settings) {
    for (const Case& c : cases) {
        MemoryPlotter plotter(settings);
        EXPECT_EQ(escape(plotter.feed(c.lines)), escape(c.expected)) << c.name;
    }
}

}  // namespace zmf::test
