// Reading a stream twice.
#include "preview/second_reading.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/temporary_file.hpp"
#include "io/temporary_folder.hpp"

namespace zmf::preview {

// The first reading, each block written to the copy as it is read.
class SecondReading::Copying : public zmf::io::ByteSource {
  public:
    Copying(zmf::io::ByteSource& source, int copy_fd) : source_(source), copy_fd_(copy_fd) {}

    // The copy never disturbs the first reading: the source's count is returned as it came, and a
    // failed write is only kept in error_ for second() to report.
    ssize_t read(char* data, std::size_t size) override {
        ssize_t n = source_.read(data, size);
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped: of
        // 4096 bytes, if 1000 are taken, the next write starts at data + 1000 with 3096 left. At
        // the end of the input or on a read error n is not positive and nothing is written. After
        // one failure no later block is copied, as the copy would have a gap.
        for (ssize_t written = 0; n > 0 && error_ == 0 && written < n;) {
            ssize_t w = write(copy_fd_, data + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                // A write that returns 0 sets no errno, so EIO stands in for it.
                error_ = w < 0 ? errno : EIO;
                break;
            }
            written += w;
        }
        return n;
    }
    int error() const { return error_; }

  private:
    zmf::io::ByteSource& source_;
    int copy_fd_;
    int error_ = 0;
};

SecondReading::SecondReading(zmf::io::ByteSource& source, int fd, std::size_t already_read)
    : source_(source), fd_(fd) {
    // This must run before source reads further from fd, since the origin is worked out from the
    // present offset. With the offset at 108 and 8 bytes already read, the stream begins at 100.
    // An offset below already_read leaves origin_ at -1, and the stream is copied.
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= static_cast<off_t>(already_read)) {
            origin_ = static_cast<long long>(at) - static_cast<long long>(already_read);
        }
    }
}

SecondReading::~SecondReading() {
    // Only the copy is closed here; fd_ stays the caller's.
    if (copy_fd_ >= 0) {
        close(copy_fd_);
    }
}

zmf::io::Result<zmf::io::ByteSource*> SecondReading::first() {
    if (origin_ >= 0) {
        return &source_;
    }
    copy_fd_ =
        zmf::io::make_unnamed_file(zmf::io::temporary_folder(), "rdgl2svg-stream-", copy_name_);
    if (copy_fd_ < 0) {
        return zmf::io::Status::failure("cannot make a temporary file '" + copy_name_ +
                                        "': " + std::strerror(errno));
    }
    copying_ = std::make_unique<Copying>(source_, copy_fd_);
    return copying_.get();
}

zmf::io::Result<zmf::io::ByteSource*> SecondReading::second() {
    int fd = origin_ >= 0 ? fd_ : copy_fd_;
    off_t from = origin_ >= 0 ? static_cast<off_t>(origin_) : 0;
    // This comes before the seek because a copy cut short would otherwise read as a complete,
    // shorter stream.
    if (copying_ && copying_->error() != 0) {
        return zmf::io::Status::failure("cannot write temporary file '" + copy_name_ +
                                        "': " + std::strerror(copying_->error()));
    }
    // The first reading leaves the offset past the start, in the copy at its end, so it is moved
    // back first.
    if (fd < 0 || lseek(fd, from, SEEK_SET) != from) {
        return zmf::io::Status::failure(std::string("cannot read the stream again: ") +
                                        std::strerror(errno));
    }
    again_ = std::make_unique<zmf::io::FdSource>(fd);
    return again_.get();
}

}  // namespace zmf::preview
