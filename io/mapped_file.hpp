// A regular file's bytes mapped into memory, read-only: the kernel reads each page once, as it
// is first touched, and keeps it in its page cache, which it can take back under pressure,
// rather than in the process's own memory. A stream of any size is then read once, with no
// copy of it held beside its index.
//
// A file cut short by another program while it is mapped ends the run with SIGBUS when a page
// past its new end is touched (the ending-signal handlers still put a port's settings back).
#pragma once

#include <cstddef>
#include <string_view>

#include "io/result.hpp"

namespace zmf::io {

class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Maps the regular file open on fd, whole, as it is now (an empty file maps to nothing).
    // The descriptor stays the caller's.
    static Result<MappedFile> of(int fd);

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

  private:
    void release();

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zmf::io
