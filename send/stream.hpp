// The plotter stream being sent: a file (the standard input is first kept in a temporary
// file, so that it can be read again) and its identity for a journal. What the sender scans
// it for is the language's, in rdgl/stream_scanner.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.hpp"
#include "rdgl/stream_scanner.hpp"

namespace rdgl::send {

struct StreamFile {
    int fd = -1;
    uint64_t size = 0;
    // FNV-1a of every byte: with the size, what a journal checks a stream against.
    uint64_t hash = 0;
};

// Opens name ("-": the standard input) and reads it once for its size and hash.
zmf::Status open_stream(const std::string& name, StreamFile& stream);
void close_stream(StreamFile& stream);

// Reads up to size bytes from offset; the count, 0 at the end, -1 on an error.
long read_stream(const StreamFile& stream, uint64_t offset, char* data, std::size_t size);

}  // namespace rdgl::send
