// Reading a metafile as MS-DOS text mode did: a CR LF pair reads as one LF, and each read
// takes at most 254 characters, so a longer line arrives in parts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "io/byte_source.hpp"

namespace zmf::driver {

class LineReader {
  public:
    static constexpr std::size_t kMaxRead = 254;
    enum class Result { line, end, error };

    explicit LineReader(io::ByteSource& source, std::size_t block_size = 1 << 16);

    // The next line as read, newline included, NUL bytes included; valid until the next call.
    Result next(std::string_view& line);

  private:
    void fill();
    std::size_t translate(std::size_t from, std::size_t to);

    io::ByteSource& source_;
    std::size_t block_size_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    // A CR that ended the last block; whether it pairs with an LF is known only after the
    // next read.
    bool pending_cr_ = false;
};

}  // namespace zmf::driver
