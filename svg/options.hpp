// svg2rd's command line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gnu_options.hpp"
#include "io/status.hpp"
#include "preview/pen_table.hpp"
#include "svg/conversion.hpp"

namespace zmf::svg {

struct CommandLine {
    std::string input;
    std::string output;
    SvgRequest request;
    // The pen table as --pens gave it, and the colours set by hand.
    preview::NamedPens pen_table;
    PenMap pen_map;
    bool report = false;
    bool help = false;
    bool version = false;
};

inline constexpr std::string_view kUsageLine =
    "Usage: svg2rd [options] INPUT OUTPUT\n"
    "Try 'svg2rd --help' for more information.\n";

inline constexpr std::string_view kHelpHead =
    "Usage: svg2rd [options] INPUT OUTPUT\n"
    "An SVG drawing as an RD-GL I plotter stream, at its own size: strokes as their\n"
    "centre lines, fills hatched inside their outlines, text as its outlines, clip\n"
    "paths and dashes as drawn, each colour with the nearest pen of the pen table.\n"
    "INPUT and OUTPUT may be - for the standard input and output.\n";

std::span<const zmf::cli::Option<CommandLine>> svg_option_table();

std::string help_text();

// Sets the option named (without its dashes: "page", "fit", "pen-map") by the command line's
// own rules, for a program that takes the settings from elsewhere (a print job, a station's
// job). A failure says why the value is wrong, or that no such option is.
zmf::io::Status set_svg_option(std::string_view name, std::string_view value, CommandLine& options);

// Reads args (without the program name); a failure's message is the usage error. The
// request's pens are worked out from the table and the map.
zmf::io::Status parse_options(const std::vector<std::string_view>& args, CommandLine& options);

// The request's pens from the options' table and map, once all are read.
void settle_pens(CommandLine& options);

}  // namespace zmf::svg
