// The plotter stream being sent.
#include "send/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/temporary_file.hpp"
#include "io/temporary_folder.hpp"
#include "rdgl/words.hpp"

namespace rdgl::send {

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The standard input, kept in an unnamed temporary file.
int spool_standard_input(std::string& error) {
    std::string name;
    int fd = zmf::make_unnamed_file(zmf::temporary_folder(), "rdglsend-stream-", name);
    if (fd < 0) {
        error = "rdglsend: cannot keep the standard input in '" + name +
                "': " + std::strerror(errno) + "\n";
        return -1;
    }
    char block[1 << 16];
    while (true) {
        ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::string("rdglsend: cannot read the standard input: ") +
                    std::strerror(errno) + "\n";
            close(fd);
            return -1;
        }
        if (n == 0) {
            return fd;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, block + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                error = "rdglsend: cannot keep the standard input in '" + name +
                        "': " + std::strerror(errno) + "\n";
                close(fd);
                return -1;
            }
            done += w;
        }
    }
}

}  // namespace

std::string open_stream(const std::string& name, StreamFile& stream) {
    std::string error;
    int fd = name == "-" ? spool_standard_input(error) : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return error.empty()
                   ? "rdglsend: cannot open stream '" + name + "': " + std::strerror(errno) + "\n"
                   : error;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "rdglsend: stream '" + name + "' is no file\n";
    }
    stream.fd = fd;
    stream.size = 0;
    stream.hash = kFnvOffset;
    char block[1 << 16];
    long n = 0;
    while ((n = read_stream(stream, stream.size, block, sizeof block)) > 0) {
        for (long i = 0; i < n; ++i) {
            stream.hash = (stream.hash ^ static_cast<unsigned char>(block[i])) * kFnvPrime;
        }
        stream.size += static_cast<uint64_t>(n);
    }
    if (n < 0) {
        close_stream(stream);
        return "rdglsend: cannot read stream '" + name + "': " + std::strerror(errno) + "\n";
    }
    return "";
}

void close_stream(StreamFile& stream) {
    if (stream.fd >= 0) {
        close(stream.fd);
    }
    stream = StreamFile{};
}

long read_stream(const StreamFile& stream, uint64_t offset, char* data, std::size_t size) {
    while (true) {
        ssize_t n = pread(stream.fd, data, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

std::optional<uint64_t> InstructionScanner::open_instruction() const {
    if (state_ == State::between) {
        return std::nullopt;
    }
    return start_;
}

bool InstructionScanner::pen_selection_open() const {
    return (state_ == State::first_letter && mnemonic_[0] == 'S') ||
           (state_ == State::arguments && mnemonic_[0] == 'S' && mnemonic_[1] == 'P');
}

std::string_view InstructionScanner::terminator() const {
    switch (state_) {
        case State::between:
            return "";
        case State::label:
            return words::kEtxText;
        default:
            return words::kEnd;
    }
}

void InstructionScanner::begin_instruction(uint64_t at, char letter) {
    state_ = State::first_letter;
    start_ = at;
    mnemonic_[0] = letter;
    mnemonic_[1] = 0;
    pen_ = 0;
    pen_digits_ = false;
}

void InstructionScanner::end_instruction(uint64_t at, std::vector<PenSelection>& pens) {
    if (mnemonic_[0] == 'S' && mnemonic_[1] == 'P') {
        pens.push_back({start_, pen_digits_ ? pen_ : 0});
    }
    last_boundary_ = at;
    state_ = State::between;
}

void InstructionScanner::feed(std::string_view bytes, uint64_t offset,
                              std::vector<PenSelection>& pens) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        uint64_t at = offset + i;
        switch (state_) {
            case State::between:
                if (c == words::kTerminator) {
                    last_boundary_ = at + 1;
                } else if (is_upper(c)) {
                    begin_instruction(at, c);
                } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                    if (at == last_boundary_) {
                        last_boundary_ = at + 1;
                    }
                }
                break;
            case State::first_letter:
                if (is_upper(c)) {
                    mnemonic_[1] = c;
                    state_ = mnemonic_[0] == 'L' && c == 'B' ? State::label : State::arguments;
                } else if (c == words::kTerminator) {
                    end_instruction(at + 1, pens);
                } else {
                    state_ = State::arguments;
                }
                break;
            case State::arguments:
                if (c == words::kTerminator) {
                    end_instruction(at + 1, pens);
                } else if (is_upper(c)) {
                    // The next mnemonic ends this instruction.
                    end_instruction(at, pens);
                    begin_instruction(at, c);
                } else if (c >= '0' && c <= '9' && pen_ < 100000) {
                    pen_ = pen_ * 10 + (c - '0');
                    pen_digits_ = true;
                }
                break;
            case State::label:
                if (c == words::kEtx) {
                    end_instruction(at + 1, pens);
                }
                break;
        }
    }
}

}  // namespace rdgl::send
