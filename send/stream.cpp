// The plotter stream being sent.
#include "send/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/result.hpp"
#include "io/temporary_file.hpp"
#include "io/temporary_folder.hpp"

namespace rdgl::send {

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// The standard input, kept in an unnamed temporary file: its descriptor.
zmf::Result<int> spool_standard_input() {
    std::string name;
    int fd = zmf::make_unnamed_file(zmf::temporary_folder(), "rdglsend-stream-", name);
    if (fd < 0) {
        return zmf::Status::failure("rdglsend: cannot keep the standard input in '" + name +
                                    "': " + std::strerror(errno) + "\n");
    }
    char block[1 << 16];
    while (true) {
        ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            zmf::Status failed =
                zmf::Status::failure(std::string("rdglsend: cannot read the standard input: ") +
                                     std::strerror(errno) + "\n");
            close(fd);
            return failed;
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
                zmf::Status failed =
                    zmf::Status::failure("rdglsend: cannot keep the standard input in '" + name +
                                         "': " + std::strerror(errno) + "\n");
                close(fd);
                return failed;
            }
            done += w;
        }
    }
}

}  // namespace

zmf::Status open_stream(const std::string& name, StreamFile& stream) {
    int fd = -1;
    if (name == "-") {
        zmf::Result<int> spooled = spool_standard_input();
        if (!spooled.ok()) {
            return spooled.status();
        }
        fd = spooled.value();
    } else if ((fd = open(name.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        return zmf::Status::failure("rdglsend: cannot open stream '" + name +
                                    "': " + std::strerror(errno) + "\n");
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return zmf::Status::failure("rdglsend: stream '" + name + "' is no file\n");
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
        return zmf::Status::failure("rdglsend: cannot read stream '" + name +
                                    "': " + std::strerror(errno) + "\n");
    }
    return {};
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

}  // namespace rdgl::send
