// Helpers for tests: escaped byte texts and an in-memory translator.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "output/channel.hpp"
#include "translator/settings.hpp"
#include "translator/translator.hpp"

namespace zmf::test {

// Turns the text of an escaped fixture file into bytes: \r, \n, \\ and \xHH are escapes;
// a real newline is layout only and is dropped, so a fixture's plotter stream can be written
// one instruction a line. Tests in C++ write their bytes as plain string literals.
std::string unescape(std::string_view escaped);

// Shows bytes with the same escapes, one instruction a line, for readable test failures.
std::string escape(std::string_view bytes);

// A translator writing to memory, fed metafile lines through the real splitter.
class MemoryPlotter {
  public:
    explicit MemoryPlotter(const translator::Settings& settings = translator::Settings{});
    // Splits and translates each line (a newline is added); returns what was sent.
    std::string feed(std::initializer_list<std::string_view> lines);
    translator::TranslatorState& state() { return translator_.state; }

  private:
    translator::Settings settings_;
    std::string sent_;
    output::Channel channel_;
    translator::Translator translator_;
};

// Scale 1 and no y offset, so that the metafile point (x, y) is the plotter point (x, -y).
translator::Settings unit_scale(int16_t pen_width = 10);

// Translates one line with the fill colour, line colour and pen in hand given.
std::string draw_with_colors(const translator::Settings& settings, int32_t fill, int32_t line,
                             int32_t pen, std::string_view metafile_line);

// A named run of metafile lines and the plotter stream they must give.
struct Case {
    const char* name;
    std::initializer_list<std::string_view> lines;
    const char* expected;
};

// Feeds each case to a fresh translator with these settings and compares the bytes.
void run_cases(std::initializer_list<Case> cases,
               const translator::Settings& settings = translator::Settings{});

}  // namespace zmf::test
