// One conversion run: options, input and header, output selection and the line loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/line_reader.hpp"
#include "io/byte_sink.hpp"
#include "output/channel.hpp"

namespace zmf {

// What a run reads from and writes to besides the named files.
struct RunIo {
    explicit RunIo(ByteSink& error_stream) : err(error_stream) {}

    // The standard error stream, or a string that collects what would go there.
    ByteSink& err;
    // The standard input for the input operand "-": a source, or else this descriptor.
    ByteSource* stdin_source = nullptr;
    int stdin_fd = 0;
    bool stdin_closed = false;
    // Where "PRN" and "AUX" lead.
    DevicePaths devices;
    // When set, a file route writes here instead of to the named file.
    std::string* memory_output = nullptr;
    std::size_t memory_limit = SIZE_MAX;
    // When 0 or above, a file route writes to this open descriptor instead of the named file
    // (a print filter's standard output). It is neither created, emptied nor removed.
    int output_fd = -1;
};

// Runs the whole conversion for args (args[0] is the program name); returns the exit status.
int run_conversion(const std::vector<std::string_view>& args, RunIo& io);

}  // namespace zmf
