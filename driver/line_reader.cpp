// Reading a metafile in MS-DOS text mode, a large block at a time.
#include "driver/line_reader.hpp"

#include <cstring>

namespace zmf::driver {

LineReader::LineReader(io::ByteSource& source, std::size_t block_size)
    : source_(source), block_size_(block_size < 1 ? 1 : block_size) {
    // Room for a partial line kept from the last block, a held-back CR and a new block.
    buffer_.resize(kMaxRead + 1 + block_size_);
}

LineReader::Result LineReader::next(std::string_view& line) {
    while (true) {
        std::size_t avail = end_ - pos_;
        const char* start = buffer_.data() + pos_;
        std::size_t limit = avail < kMaxRead ? avail : kMaxRead;
        if (const void* nl = std::memchr(start, '\n', limit)) {
            std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
            line = std::string_view(start, n);
            pos_ += n;
            return Result::line;
        }
        if (avail >= kMaxRead) {
            line = std::string_view(start, kMaxRead);
            pos_ += kMaxRead;
            return Result::line;
        }
        if (failed_) {
            return Result::error;
        }
        if (at_end_) {
            if (avail == 0) {
                return Result::end;
            }
            line = std::string_view(start, avail);
            pos_ = end_;
            return Result::line;
        }
        std::memmove(buffer_.data(), start, avail);
        pos_ = 0;
        end_ = avail;
        fill();
    }
}

// Reads one block behind what is kept and turns its CR LF pairs into LF.
void LineReader::fill() {
    std::size_t from = end_;
    if (pending_cr_) {
        buffer_[end_++] = '\r';
        pending_cr_ = false;
    }
    ssize_t n = source_.read(buffer_.data() + end_, block_size_);
    if (n < 0) {
        failed_ = true;
        return;
    }
    if (n == 0) {
        at_end_ = true;
        return;
    }
    end_ += static_cast<std::size_t>(n);
    end_ = translate(from, end_);
    if (end_ > from && buffer_[end_ - 1] == '\r') {
        --end_;
        pending_cr_ = true;
    }
}

// Drops every CR that an LF follows within [from, to); returns the new end.
std::size_t LineReader::translate(std::size_t from, std::size_t to) {
    char* data = buffer_.data();
    char* read = static_cast<char*>(std::memchr(data + from, '\r', to - from));
    if (read == nullptr) {
        return to;
    }
    char* write = read;
    char* const stop = data + to;
    while (read < stop) {
        // read points at a CR.
        if (read + 1 < stop && read[1] == '\n') {
            ++read;
        } else {
            *write++ = *read++;
        }
        char* next_cr =
            static_cast<char*>(std::memchr(read, '\r', static_cast<std::size_t>(stop - read)));
        char* chunk_end = next_cr == nullptr ? stop : next_cr;
        std::size_t len = static_cast<std::size_t>(chunk_end - read);
        std::memmove(write, read, len);
        write += len;
        read = chunk_end;
    }
    return static_cast<std::size_t>(write - data);
}

}  // namespace zmf::driver
