// The preview's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preview/svg_writer.hpp"

namespace rdgl {

struct PreviewOptions {
    std::string input;
    std::string output;
    PictureOptions picture;
    bool stats = false;
};

// Reads args (without the program name) into options; returns an error message, or an empty
// string when the command line is good.
std::string parse_options(const std::vector<std::string_view>& args, PreviewOptions& options);

inline constexpr std::string_view kUsage =
    "Usage: rdgl2svg input output [options]\n"
    "  input and output may be - for the standard input and output\n"
    "  --pen N=COLOUR     colour of pen N (1 to 8): #rgb, #rrggbb or an SVG colour name\n"
    "  --pen-width N=MM   stroke width of pen N in millimetres, 0.01 to 10\n"
    "  --width MM         stroke width of every pen, 0.01 to 10 [0.3]\n"
    "  --page SIZE        A4, A3 or A2 page instead of the drawing's extent\n"
    "  --landscape        the page across (with --page)\n"
    "  --portrait         the page upright (with --page) [default]\n"
    "  --travel           draw pen-up travel as thin dashed lines\n"
    "  --stats            print plot statistics on the standard error\n";

}  // namespace rdgl
