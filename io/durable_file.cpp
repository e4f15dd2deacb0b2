// Syncing files and folders to the disk.
#include "io/durable_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zmf::io {

namespace {

// Opens a path just long enough to fsync it, and gives back errno or 0. A file and a folder differ
// only in the path and flags passed in.
int sync_opened(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Kept before close, which may change errno.
    int failure = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return failure;
}

}  // namespace

int sync_file(const std::string& path) {
    return sync_opened(path, O_RDONLY);
}

int sync_folder_of(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.rd" has an empty parent and means the current folder; "out/a.rd"
    // gives "out".
    return sync_opened(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace zmf::io
