// Reading a metafile as MS-DOS text mode did: a CR LF pair reads as one LF, and each read
// takes at most 254 characters, so a longer line arrives in parts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace zmf {

// Where the metafile's bytes come from.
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

class LineReader {
  public:
    static constexpr std::size_t kMaxRead = 254;
    enum class Result { line, end, error };

    explicit LineReader(ByteSource& source, std::size_t block_size = 1 << 16);

    // The next line as read, newline included, NUL bytes included; valid until the next call.
    Result next(std::string_view& line);

    // False while no NUL byte has been read, so that lines need no search for one.
    bool may_hold_nul() const { return nul_seen_; }

  private:
    void fill();
    std::size_t translate(std::size_t from, std::size_t to);

    ByteSource& source_;
    std::size_t block_size_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    // A CR that ended the last block; whether it pairs with an LF is known only after the
    // next read.
    bool pending_cr_ = false;
    bool nul_seen_ = false;
};

}  // namespace zmf
