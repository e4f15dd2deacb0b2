// The optimiser's command line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gnu_options.hpp"
#include "io/status.hpp"
#include "optimise/optimiser.hpp"

namespace zmf::optimise {

struct CommandLine {
    std::string input;
    std::string output;
    OptimiseOptions optimise;
    // --pens or --travel given: only what is given is done.
    bool pens_given = false;
    bool travel_given = false;
    bool report = false;
    bool help = false;
    bool version = false;
};

inline constexpr std::string_view kUsageLine =
    "Usage: rdglopt [options] INPUT OUTPUT\n"
    "Try 'rdglopt --help' for more information.\n";

inline constexpr std::string_view kHelpHead =
    "Usage: rdglopt [options] INPUT OUTPUT\n"
    "An RD-GL I plotter stream reordered for fewer pen changes and less pen-up travel,\n"
    "drawing the same picture: every stroke, arc, fill and label with the same pen, line\n"
    "type, speed and text settings, each colour on top where it was. INPUT and OUTPUT may\n"
    "be - for the standard input and output. Without --pens or --travel both are done.\n";

std::span<const zmf::cli::Option<CommandLine>> optimiser_option_table();

std::string help_text();

// Reads args (without the program name); a failure's message is the usage error.
zmf::io::Status parse_options(const std::vector<std::string_view>& args, CommandLine& options);

}  // namespace zmf::optimise
