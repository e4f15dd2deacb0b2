// One preview run: an RD-GL I stream in, an SVG picture out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/run_io.hpp"
#include "preview/options.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::preview {

// Why a preview failed.
enum class PreviewFailure {
    none,
    usage,     // a wrong command line
    input,     // the input cannot be opened or read
    metafile,  // the converter refused the metafile
    output,    // the picture cannot be written
};

// What a preview gives back: its exit status, and for a failure its kind and message (the
// text the command line shows, also said to the run's message sink).
struct PreviewResult {
    int status = 0;
    PreviewFailure failure = PreviewFailure::none;
    std::string message;
    rdgl::PlotStatistics statistics;  // the plot's figures, when the picture was drawn
};

// Whether an input's first bytes are the metafile header, which tells a metafile (converted
// first) from a plotter stream.
bool starts_as_metafile(std::string_view start);

// Whether a file's name says it is a metafile (NAME.zmf, in any case): one without the
// metafile's header is a damaged metafile, not a plotter stream.
bool named_as_metafile(std::string_view name);

// Frees the font caches that drawing a PDF or PNG filled (cairo's and fontconfig's), for a
// program that ends after its previews: a leak checker then finds nothing left. No preview
// may run at the same time or after.
void release_font_caches();

// Draws the picture (or the batch of pictures) the options ask for; their help and version
// are the command line's, not read here.
PreviewResult draw_preview(const PreviewOptions& options, zmf::io::RunIo& io);

// Runs the preview for args (without the program name).
PreviewResult run_preview(const std::vector<std::string_view>& args, zmf::io::RunIo& io);

}  // namespace zmf::preview
