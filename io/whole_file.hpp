// A program's whole input read into memory, and its whole output written at once: to the
// standard output, in place to a device or a pipe, or to a new file that takes the output's
// name only when it is complete, so that a failed run leaves a file named as the output as it
// was. The messages name the program and the file.
#pragma once

#include <string>
#include <string_view>

#include "io/byte_sink.hpp"
#include "io/input_file.hpp"
#include "io/status.hpp"

namespace zmf::io {

// Where "-" goes and whether it can be used.
struct StandardOutput {
    ByteSink* sink = nullptr;  // the caller's, instead of the standard output
    bool closed = false;       // the program was started without one
};

// Opens name ("-": the standard input) and reads all of it into bytes. The opened input is
// left in input, for a same-file check. A failure says "PROGRAM: cannot open input 'NAME':
// why".
Status read_whole_input(std::string_view program, const std::string& name,
                        const StandardInput& standard, InputFile& input, std::string& bytes);

// Writes bytes to the output named ("-": the standard output). A failure says "PROGRAM:
// cannot write output 'NAME': why", and where the output is a file of its own, that it is
// unchanged.
Status write_whole_output(std::string_view program, const std::string& name, std::string_view bytes,
                          const StandardOutput& standard);

// Writes text to the standard output (or the caller's sink) and flushes it.
bool write_standard_output(const StandardOutput& standard, std::string_view text);

}  // namespace zmf::io
