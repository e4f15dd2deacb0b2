// A stream read twice, once for the drawing's extent and once to draw it, without holding it
// in memory: a regular file is read again from where the stream begins in it; anything else
// (a pipe, a terminal, the caller's source) is copied, as the first reading goes, into an
// unnamed temporary file, which the second reading reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "io/byte_source.hpp"
#include "io/result.hpp"

namespace zmf::preview {

class SecondReading {
  public:
    // source: the stream; fd: the descriptor it reads from (-1 where it has none of its
    // own); already_read: how many of the stream's bytes were read from fd before source
    // (the start, read to tell a metafile, which source gives again first).
    SecondReading(zmf::io::ByteSource& source, int fd, std::size_t already_read);
    ~SecondReading();
    SecondReading(const SecondReading&) = delete;
    SecondReading& operator=(const SecondReading&) = delete;

    // The first reading, from the start of the stream; a failure where the copy for the
    // second reading cannot be made.
    zmf::io::Result<zmf::io::ByteSource*> first();
    // The second reading, from the start again, once the first has ended; a failure where it
    // cannot be had.
    zmf::io::Result<zmf::io::ByteSource*> second();

  private:
    class Copying;
    zmf::io::ByteSource& source_;
    int fd_ = -1;
    long long origin_ = -1;  // where the stream begins in a regular file; -1: it is copied
    int copy_fd_ = -1;
    std::string copy_name_;
    std::unique_ptr<Copying> copying_;
    std::unique_ptr<zmf::io::FdSource> again_;
};

}  // namespace zmf::preview
