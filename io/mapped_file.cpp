// A regular file's bytes mapped into memory, read-only.
#include "io/mapped_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace zmf::io {

// Owns one read-only mapping of a whole file and unmaps it once. A null data_ stands for no
// mapping, which covers default, moved-from and empty-file objects alike, and release relies on
// it. The views given by bytes() hold only while the mapping's current owner keeps it.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() {
    if (data_ != nullptr) {
        munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

Result<MappedFile> MappedFile::of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return Status::failure(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Status::failure("it is no file");
    }
    MappedFile mapped;
    // mmap refuses a length of 0, so an empty file succeeds here with an empty view.
    if (st.st_size == 0) {
        return mapped;
    }
    // Matters where file sizes are 64 bits wide but size_t only 32: the cast below would cut the
    // size short.
    if (static_cast<uintmax_t>(st.st_size) > SIZE_MAX) {
        return Status::failure("it is too large to map");
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // The mapping outlives the descriptor, so the caller may close fd once this has succeeded.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        return Status::failure(std::strerror(errno));
    }
    mapped.data_ = data;
    mapped.size_ = size;
    return mapped;
}

}  // namespace zmf::io
