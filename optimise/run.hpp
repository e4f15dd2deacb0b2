// One run of rdglopt: a plotter stream in, the optimised stream out.
#pragma once

#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "io/message_sink.hpp"

namespace rdgl::optimise {

struct OptimiserIo {
    explicit OptimiserIo(zmf::MessageSink& message_sink) : messages(message_sink) {}

    // The report, the warnings and the failure message.
    zmf::MessageSink& messages;
    // When set, "-" as input and output read and write these instead of the standard streams.
    zmf::ByteSource* stdin_input = nullptr;
    zmf::ByteSink* stdout_sink = nullptr;
    // The program was started without a standard input or output: "-" cannot be used.
    bool stdin_closed = false;
    bool stdout_closed = false;
};

// Returns the exit status: 0 done, 1 a failure (nothing is written, and a file named as the
// output is unchanged), 2 a usage error.
int run_optimiser(const std::vector<std::string_view>& args, OptimiserIo& io);

}  // namespace rdgl::optimise
