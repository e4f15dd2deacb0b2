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
    // The driver's options for a metafile read directly (--zmf-options).
    std::string zmf_options;
    bool help = false;
    bool version = false;
};

// Reads args (without the program name) into options; returns an error message (a usage
// error), or an empty string when the command line is good. --help and --version end the
// reading.
std::string parse_options(const std::vector<std::string_view>& args, PreviewOptions& options);

inline constexpr std::string_view kUsageLine =
    "Usage: rdgl2svg [options] INPUT OUTPUT\n"
    "Try 'rdgl2svg --help' for more information.\n";

inline constexpr std::string_view kHelp =
    "Usage: rdgl2svg [options] INPUT OUTPUT\n"
    "A picture (SVG) of exactly what a pen plotter draws from an RD-GL I stream, and the\n"
    "plot's statistics. INPUT is a plotter stream, or a metafile (recognised by its header\n"
    "line), converted as zmf2rd converts it; INPUT and OUTPUT may be - for the standard\n"
    "input and output.\n"
    "  --zmf-options \"OPTS\"  the driver's options for a metafile, as zmf2rd reads them\n"
    "                       (for example \"-C21 -W0.5 -NF\")\n"
    "  --pen N=COLOUR       colour of pen N (1 to 8): #rgb, #rrggbb or an SVG colour name\n"
    "  --pen-width N=MM     stroke width of pen N in millimetres, 0.01 to 10\n"
    "  --width MM           stroke width of every pen, 0.01 to 10 [0.3]\n"
    "  --page SIZE          A4, A3 or A2 page instead of the drawing's extent\n"
    "  --landscape          the page across (with --page)\n"
    "  --portrait           the page upright (with --page) [default]\n"
    "  --travel             draw pen-up travel as thin dashed lines\n"
    "  --stats              print plot statistics on the standard error\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n";

}  // namespace rdgl
