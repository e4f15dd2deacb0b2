// One run of svg2rd: an SVG document in, the plotter stream out.
#pragma once

#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "io/message_sink.hpp"

namespace rdgl::svg {

struct SvgIo {
    explicit SvgIo(zmf::MessageSink& message_sink) : messages(message_sink) {}

    // The report, the warnings and the failure message.
    zmf::MessageSink& messages;
    // When set, "-" as input and output read and write these instead of the standard streams.
    zmf::ByteSource* stdin_input = nullptr;
    zmf::ByteSink* stdout_sink = nullptr;
    // The program was started without a standard input or output: "-" cannot be used.
    bool stdin_closed = false;
    bool stdout_closed = false;
};

// Returns the exit status: 0 done, 1 a failure (the message names the file; nothing is
// written, and a file named as the output is unchanged), 2 a usage error.
int run_svg2rd(const std::vector<std::string_view>& args, SvgIo& io);

}  // namespace rdgl::svg
