// The plotter stream being sent.
#include "send/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "io/temporary_file.hpp"
#include "io/temporary_folder.hpp"

namespace zmf::send {

namespace {

// The standard input, kept in an unnamed temporary file that nothing outlives.
zmf::io::Result<int> spool_standard_input() {
    std::string name;
    int fd = zmf::io::make_unnamed_file(zmf::io::temporary_folder(), "rdglsend-stream-", name);
    if (fd < 0) {
        return zmf::io::Status::failure("rdglsend: cannot keep the standard input in '" + name +
                                        "': " + std::strerror(errno) + "\n");
    }
    char block[1 << 16];
    while (true) {
        ssize_t n = read(0, block, sizeof block);
        // A signal that interrupts the read has lost nothing, so it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Kept before close(), which may overwrite errno.
            int error = errno;
            close(fd);
            return zmf::io::Status::failure(
                std::string("rdglsend: cannot read the standard input: ") + std::strerror(error) +
                "\n");
        }
        // End of the input: the descriptor goes to the caller, who must close it.
        if (n == 0) {
            return fd;
        }
        // write() may take less than it was given: of 65536 bytes with 40000 taken, the next round
        // writes the other 25536 from block + 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, block + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                int error = errno;
                close(fd);
                return zmf::io::Status::failure("rdglsend: cannot keep the standard input in '" +
                                                name + "': " + std::strerror(error) + "\n");
            }
            done += w;
        }
    }
}

// Maps the stream whole into stream.file.
zmf::io::Status map_whole(const std::string& name, StreamFile& stream) {
    int fd = -1;
    if (name == "-") {
        zmf::io::Result<int> spooled = spool_standard_input();
        if (!spooled.ok()) {
            return spooled.status();
        }
        fd = spooled.value();
    } else {
        fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return zmf::io::Status::failure("rdglsend: cannot open stream '" + name +
                                            "': " + std::strerror(errno) + "\n");
        }
    }
    struct stat st {};
    // A pipe, a device or a directory is refused here, also when it was named as a path; a piped
    // stream comes in through "-", which spools it to a regular file first.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return zmf::io::Status::failure("rdglsend: stream '" + name + "' is no file\n");
    }
    zmf::io::Result<zmf::io::MappedFile> mapped = zmf::io::MappedFile::of(fd);
    // A mapping outlives the descriptor it was made from, so the descriptor is closed here whether
    // the mapping worked or not.
    close(fd);
    if (!mapped.ok()) {
        return zmf::io::Status::failure("rdglsend: cannot read stream '" + name +
                                        "': " + mapped.message() + "\n");
    }
    stream.file = std::move(mapped.value());
    // Taken after the move, from the mapping's final owner, since the view must last as long as
    // stream does.
    stream.bytes = stream.file.bytes();
    return {};
}

}  // namespace

zmf::io::Status open_stream(const std::string& name, StreamFile& stream,
                            const rdgl::PenTable& pens) {
    // Emptied first, and again on each failure below, so that the caller is left with either a
    // whole stream or an empty one, never the last stream's bytes beside a new index.
    stream = StreamFile{};
    zmf::io::Status mapped = map_whole(name, stream);
    if (!mapped.ok()) {
        stream = StreamFile{};
        return mapped;
    }
    try {
        stream.index = rdgl::StreamIndex::of(stream.bytes, pens);
    } catch (const std::bad_alloc&) {
        // Read before the reset on the next line, which empties bytes; the message would otherwise
        // tell of 0 bytes.
        uint64_t size = stream.bytes.size();
        stream = StreamFile{};
        return zmf::io::Status::failure("rdglsend: stream '" + name + "' (" + std::to_string(size) +
                                        " bytes) is too large to index in memory\n");
    }
    // Size and hash come from the index, so they describe the very bytes it was built over.
    stream.size = stream.index.size();
    stream.hash = stream.index.hash();
    return {};
}

void close_stream(StreamFile& stream) {
    // Views got from piece() or bytes point into the mapping and must not be used after this.
    stream = StreamFile{};
}

rdgl::ResumePoint resume_point(const StreamFile& stream, uint64_t offset) {
    return rdgl::resume_point(stream.bytes, stream.index, offset);
}

rdgl::PlotterState state_at(const StreamFile& stream, uint64_t offset) {
    // Passes on the state alone; whether a plot can go on from offset is for resume_point() to
    // tell.
    return resume_point(stream, offset).state;
}

}  // namespace zmf::send
