// One preview run: an RD-GL I stream in, an SVG picture out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preview/stream_parser.hpp"
#include "preview/svg_writer.hpp"

namespace rdgl {

struct PreviewIo {
    std::string* err = nullptr;  // where messages go, or standard error when null
    // When set, "-" as input and output read and write these instead of the standard streams.
    zmf::ByteSource* stdin_input = nullptr;
    ByteSink* stdout_sink = nullptr;
    // Keep the picture's body in memory instead of a temporary file.
    bool body_in_memory = false;
};

// Runs the preview for args (without the program name); returns the exit status.
int run_preview(const std::vector<std::string_view>& args, PreviewIo& io);

}  // namespace rdgl
