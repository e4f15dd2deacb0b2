// A whole conversion run in memory: the metafile from a byte source, the plotter stream and
// the messages into strings, through the same run as the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.hpp"
#include "output/channel.hpp"

namespace zmf::test {

struct MemoryRun {
    int status = -1;
    std::string err;
    std::string out;
};

struct MemoryRunSetup {
    // Where "PRN" and "AUX" lead.
    output::DevicePaths devices{};
    // The output operand; a file name writes to memory.
    std::string_view output = "out.rd";
    // Past this many bytes the memory output refuses writes as a full disk does.
    std::size_t output_limit = SIZE_MAX;
};

// Runs "zmf2rd - OUTPUT OPTIONS..." with the standard input read from metafile.
MemoryRun run_in_memory(io::ByteSource& metafile, const std::vector<std::string_view>& options = {},
                        const MemoryRunSetup& setup = {});
MemoryRun run_in_memory(std::string_view metafile,
                        const std::vector<std::string_view>& options = {},
                        const MemoryRunSetup& setup = {});

}  // namespace zmf::test
