// The plotter stream being sent: its file mapped into memory (the standard input kept first in
// an unnamed temporary file), so that it is read once and the bytes sent are the bytes indexed
// and hashed for the journal, with its index
// (rdgl/stream_index.hpp): where its instructions end, its pens are selected, the sender's
// own bytes may go, and the time it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/mapped_file.hpp"
#include "io/status.hpp"
#include "rdgl/pen_table.hpp"
#include "rdgl/stream_index.hpp"

namespace zmf::send {

using rdgl::ResumePoint;

struct StreamFile {
    zmf::io::MappedFile file;
    std::string_view bytes;  // the whole stream, as file maps it
    uint64_t size = 0;
    // FNV-1a of every byte: with the size, what a journal checks a stream against.
    uint64_t hash = 0;
    rdgl::StreamIndex index;  // timed by the pen table it was opened with

    // Up to n of the stream's bytes from offset.
    std::string_view piece(uint64_t offset, uint64_t n) const {
        return std::string_view(bytes).substr(offset, n);
    }
};

// Opens name ("-": the standard input), maps it, and indexes it, timed by pens.
zmf::io::Status open_stream(const std::string& name, StreamFile& stream,
                            const rdgl::PenTable& pens = {});
void close_stream(StreamFile& stream);

// Where a plot may go on from offset: the plotter's state there, or the first instruction
// before it whose effect the model cannot follow, which a resume could not restore.
rdgl::ResumePoint resume_point(const StreamFile& stream, uint64_t offset);
// The plotter's state once it has drawn the stream up to offset.
rdgl::PlotterState state_at(const StreamFile& stream, uint64_t offset);

}  // namespace zmf::send
