// One preview run: an RD-GL I stream in, an SVG picture out.
#pragma once

#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

namespace rdgl {

// What a preview run reads from and writes to besides the named files.
struct PreviewIo {
    explicit PreviewIo(zmf::ByteSink& error_stream) : err(error_stream) {}

    // The standard error stream, or a string that collects what would go there.
    zmf::ByteSink& err;
    // When set, "-" as input and output read and write these instead of the standard streams.
    zmf::ByteSource* stdin_input = nullptr;
    zmf::ByteSink* stdout_sink = nullptr;
    // Keep the picture's body in memory instead of a temporary file.
    bool body_in_memory = false;
    // The program was started without a standard input or output: "-" cannot be used.
    bool stdin_closed = false;
    bool stdout_closed = false;
};

// Runs the preview for args (without the program name); returns the exit status.
int run_preview(const std::vector<std::string_view>& args, PreviewIo& io);

}  // namespace rdgl
