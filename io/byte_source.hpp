// Where bytes to be read come from: a file descriptor or memory. The metafile reader and the
// preview's stream reader both read through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace zmf::io {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills up to size bytes; returns the count, 0 at the end, or -1 on a read error.
    virtual ssize_t read(char* data, std::size_t size) = 0;
};

// A file descriptor, read with read(2).
class FdSource : public ByteSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    ssize_t read(char* data, std::size_t size) override;

  private:
    int fd_;
};

// Bytes held in memory (tests and fuzzing).
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    ssize_t read(char* data, std::size_t size) override;

  private:
    std::string_view bytes_;
};

// Bytes already read from a source (to look at its start), then the rest of that source.
class PrefixedSource : public ByteSource {
  public:
    PrefixedSource(std::string_view prefix, ByteSource& rest) : prefix_(prefix), rest_(rest) {}
    ssize_t read(char* data, std::size_t size) override;

  private:
    std::string_view prefix_;
    ByteSource& rest_;
};

}  // namespace zmf::io
