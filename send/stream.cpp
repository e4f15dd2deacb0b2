// The plotter stream being sent.
#include "send/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace rdgl::send {

namespace {

// Appends all that fd holds to bytes; false on a read error (errno says which).
bool read_all(int fd, std::string& bytes) {
    char block[1 << 16];
    while (true) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

// Reads the stream whole into stream.bytes.
zmf::Status read_whole(const std::string& name, StreamFile& stream) {
    if (name == "-") {
        if (!read_all(0, stream.bytes)) {
            return zmf::Status::failure(std::string("rdglsend: cannot read the standard input: ") +
                                        std::strerror(errno) + "\n");
        }
        return {};
    }
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return zmf::Status::failure("rdglsend: cannot open stream '" + name +
                                    "': " + std::strerror(errno) + "\n");
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return zmf::Status::failure("rdglsend: stream '" + name + "' is no file\n");
    }
    // The file's own size, so that the bytes are read into one buffer of the right size.
    stream.bytes.reserve(static_cast<std::size_t>(st.st_size));
    bool read = read_all(fd, stream.bytes);
    int error = errno;
    close(fd);
    if (!read) {
        return zmf::Status::failure("rdglsend: cannot read stream '" + name +
                                    "': " + std::strerror(error) + "\n");
    }
    return {};
}

}  // namespace

zmf::Status open_stream(const std::string& name, StreamFile& stream, const PenTable& pens) {
    stream = StreamFile{};
    try {
        zmf::Status read = read_whole(name, stream);
        if (!read.ok()) {
            stream = StreamFile{};
            return read;
        }
        stream.index = StreamIndex::of(stream.bytes, pens);
    } catch (const std::bad_alloc&) {
        uint64_t held = stream.bytes.size();
        stream = StreamFile{};
        return zmf::Status::failure("rdglsend: stream '" + name +
                                    "' is too large to hold in memory (" + std::to_string(held) +
                                    " bytes read)\n");
    }
    stream.size = stream.index.size();
    stream.hash = stream.index.hash();
    return {};
}

void close_stream(StreamFile& stream) {
    stream = StreamFile{};
}

ResumePoint resume_point(const StreamFile& stream, uint64_t offset) {
    return rdgl::resume_point(stream.bytes, stream.index, offset);
}

PlotterState state_at(const StreamFile& stream, uint64_t offset) {
    return resume_point(stream, offset).state;
}

}  // namespace rdgl::send
