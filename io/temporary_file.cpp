// Temporary files.
#include "io/temporary_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "io/durable_file.hpp"

namespace zmf::io {

// Creates files that leave no stray name behind, and replaces a file's content in one step. For a
// replacement, open makes the new file in the target's folder, the caller writes through fd or
// stream, and commit links a name to it if it has none, closes it and renames it over the path.
// temp_ holds the hidden name while one exists: the destructor unlinks it, and commit clears it
// only after the rename.
int make_unnamed_file(const std::string& folder, const std::string& prefix, std::string& name) {
    name = folder + "/" + prefix + "XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(name.c_str());
    }
    return fd;
}

std::string ReplacementFile::hidden_name() const {
    std::string name(1, '.');
    name += std::filesystem::path(path_).filename().string();
    name += ".XXXXXX";
    return (folder_ / name).string();
}

ReplacementFile::~ReplacementFile() {
    // A stream owns the descriptor under it, so only one of the two is closed.
    if (stream_ != nullptr) {
        std::fclose(stream_);
    } else if (fd_ >= 0) {
        close(fd_);
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
    }
}

bool replaced_by_rename(const std::string& output) {
    struct stat st {};
    if (output == "-") {
        return false;
    }
    // lstat does not follow a link, so a link is not taken for the regular file it leads to. Of
    // the errors, only ENOENT means that there is no file yet.
    return lstat(output.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

mode_t mode_for_replacement(const std::string& output) {
    struct stat st {};
    if (stat(output.c_str(), &st) == 0) {
        return st.st_mode & 07777;
    }
    // The umask can be read only by setting it, so it is put back at once. A umask of 022 leaves
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int ReplacementFile::open(const std::string& path, mode_t mode) {
    path_ = path;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "plot.txt" has an empty parent path, which open would not accept as a
    // folder.
    folder_ = folder.empty() ? std::filesystem::path(".") : folder;
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        temp_ = hidden_name();
        fd_ = mkostemp(temp_.data(), O_CLOEXEC);
        through_ = temp_;
        if (fd_ < 0) {
            temp_.clear();
            return errno;
        }
    }
    // Unlike the mode given when a file is created, this one is not cut down by the umask.
    fchmod(fd_, mode);
    return 0;
}

std::FILE* ReplacementFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        stream_ = fdopen(fd_, "w+b");
    }
    return stream_;
}

int ReplacementFile::commit() {
    return commit(false);
}

int ReplacementFile::commit_durably() {
    return commit(true);
}

int ReplacementFile::commit(bool durably) {
    if (temp_.empty()) {
        // A name of its own first, so that rename replaces the file in one step.
        std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        std::string name = hidden_name();
        // linkat does not replace an existing name, so mkstemp finds a free one, which is removed
        // again just before the link. If another process takes it in between, EEXIST leads to a
        // new try, up to 100.
        for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
            std::string candidate = name;
            int fd = mkstemp(candidate.data());
            if (fd < 0) {
                return errno;
            }
            close(fd);
            unlink(candidate.c_str());
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                temp_ = candidate;
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        if (temp_.empty()) {
            return EEXIST;
        }
        through_ = temp_;
    }
    int fd = fd_;
    std::FILE* stream = stream_;
    // From here on this method closes the file itself on each path; the cleared members keep the
    // destructor from closing it again.
    fd_ = -1;
    stream_ = nullptr;
    // fsync reaches only what the kernel has, so the stream's buffer goes out first.
    if (stream != nullptr && std::fflush(stream) != 0) {
        int failure = errno;
        std::fclose(stream);
        return failure;
    }
    if (durably && fsync(stream != nullptr ? fileno(stream) : fd) != 0) {
        int failure = errno;
        stream != nullptr ? std::fclose(stream) : close(fd);
        return failure;
    }
    if ((stream != nullptr ? std::fclose(stream) : close(fd)) != 0) {
        return errno;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        return errno;
    }
    temp_.clear();
    // The rename is done by now, so an error from here means that the path already has the new
    // content.
    return durably ? sync_folder_of(path_) : 0;
}

}  // namespace zmf::io
