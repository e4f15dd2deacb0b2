// What a program's run reads from and writes to besides the files it names, the same for
// the converter, the preview and the optimiser: where its messages go, and what "-" reads and
// writes. The program's main gives the standard streams; a caller that runs it in process (a
// print filter, the station, a test) gives its own.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "io/input_file.hpp"
#include "io/message_sink.hpp"
#include "io/whole_file.hpp"

namespace zmf::io {

struct RunIo {
    explicit RunIo(MessageSink& message_sink) : messages(message_sink) {}
    // The same standard streams as other's, its messages to message_sink.
    RunIo(const RunIo& other, MessageSink& message_sink)
        : messages(message_sink),
          stdin_source(other.stdin_source),
          stdout_sink(other.stdout_sink),
          stdin_closed(other.stdin_closed),
          stdout_closed(other.stdout_closed) {}

    // Where the banner, the reports, the warnings and the failure message go.
    MessageSink& messages;
    // When set, "-" as the input reads this, and "-" as the output writes here, instead of
    // the standard input and output.
    ByteSource* stdin_source = nullptr;
    ByteSink* stdout_sink = nullptr;
    // The program was started without a standard input or output: "-" cannot be used.
    bool stdin_closed = false;
    bool stdout_closed = false;

    // What "-" as the input reads.
    StandardInput standard_input() const { return {stdin_source, 0, stdin_closed}; }
    // Where "-" as the output writes.
    StandardOutput standard_output() const { return {stdout_sink, stdout_closed}; }
};

}  // namespace zmf::io
