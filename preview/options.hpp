// The preview's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gnu_options.hpp"
#include "io/status.hpp"
#include "preview/svg_writer.hpp"
#include "translator/settings.hpp"

namespace zmf::preview {

struct PreviewOptions {
    std::string input;
    std::string output;
    // Many files at once (--output-dir): each input's picture goes into this folder, named as
    // the input with the format's extension.
    std::string output_dir;
    std::vector<std::string> inputs;
    PictureOptions picture;
    // Chosen with --format; otherwise by the output's name, SVG where it says nothing.
    std::optional<PictureFormat> format;
    RenderOptions render;
    // One-byte labels drawn in the plotter's strokes (as they take time, they are counted in
    // the statistics either way), or as text elements, searchable, where plain_text.
    bool plain_text = false;
    bool stats = false;
    // The driver's options for a metafile read directly (--zmf-options), or its settings as
    // values (a print filter's), which are used instead where given.
    std::string zmf_options;
    std::optional<zmf::translator::Settings> zmf_settings;
    // Not on the command line: the picture's body kept in memory until its size is known,
    // instead of in a temporary file, for a caller that draws many in process.
    bool body_in_memory = false;
    bool help = false;
    bool version = false;
};

// A pen's colour (#rgb, #rrggbb or an SVG colour name) or stroke width (millimetres, 0.01
// to 10) for pen 1 to 8, read as --pen and --pen-width read them. A failure says why the
// value cannot be drawn ("'x' is no colour (...)").
zmf::io::Status set_pen_colour(int pen, std::string_view colour, PictureOptions& picture);
zmf::io::Status set_pen_width(int pen, std::string_view mm, PictureOptions& picture);

// Sets the option named (without its dashes: "page", "fit", "orientation") by the command
// line's own rules, for a program that takes the settings from elsewhere (a print job). A
// failure says why the value is wrong, or that no such option is.
zmf::io::Status set_preview_option(std::string_view name, std::string_view value,
                                   PreviewOptions& options);

// Reads args (without the program name) into options; a failure's message is the usage
// error. --help and --version end the reading.
zmf::io::Status parse_options(const std::vector<std::string_view>& args, PreviewOptions& options);

inline constexpr std::string_view kUsageLine =
    "Usage: rdgl2svg [options] INPUT OUTPUT\n"
    "  or:  rdgl2svg [options] --output-dir DIR INPUT...\n"
    "Try 'rdgl2svg --help' for more information.\n";

// The help's head, before its lines of options.
inline constexpr std::string_view kHelpHead =
    "Usage: rdgl2svg [options] INPUT OUTPUT\n"
    "  or:  rdgl2svg [options] --output-dir DIR INPUT...\n"
    "A picture (SVG, PDF or PNG) of exactly what a pen plotter draws from an RD-GL I\n"
    "stream, and the plot's statistics. INPUT is a plotter stream, or a metafile\n"
    "(recognised by its header line), converted as zmf2rd converts it; INPUT and OUTPUT may\n"
    "be - for the standard input and output. The format is OUTPUT's extension (.svg, .pdf,\n"
    ".png), or --format's. With --output-dir, each INPUT's picture is DIR/NAME.svg (or .pdf,\n"
    ".png); a failed file is named and the others go on.\n";

// Each of the preview's options, once.
std::span<const zmf::cli::Option<PreviewOptions>> preview_option_table();

// --help's text: the head, then a line for each option of the table.
std::string help_text();

}  // namespace zmf::preview
