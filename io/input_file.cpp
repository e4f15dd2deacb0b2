// Opening an input by its name.
#include "io/input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zmf::io {

// Opens an input by name and ties together its descriptor, the source that reads it and the duty
// to close it. A named file is owned and closed on replacement or destruction; the standard input
// is only borrowed, and a caller's source bypasses descriptors altogether.
InputFile::~InputFile() {
    if (owned_fd_ >= 0) {
        close(owned_fd_);
    }
}

void InputFile::take_over(int new_fd) {
    // This must come first: it closes the old descriptor and clears owned_fd_, which is then set
    // anew.
    read_from(new_fd);
    owned_fd_ = new_fd;
}

void InputFile::read_from(int new_fd) {
    if (owned_fd_ >= 0 && owned_fd_ != new_fd) {
        close(owned_fd_);
    }
    owned_fd_ = -1;
    fd = new_fd;
    fd_source_ = std::make_unique<FdSource>(new_fd);
    source = fd_source_.get();
}

InputOpening open_input_file(std::string_view name, const StandardInput& standard,
                             InputFile& input) {
    int fd = standard.fd;
    if (name == "-") {
        if (standard.source != nullptr) {
            input.source = standard.source;
            return InputOpening::opened;
        }
        if (standard.closed) {
            return InputOpening::stdin_closed;
        }
    } else {
        // The view need not end in a zero, so it is copied into a string for open.
        fd = open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return InputOpening::failed;
        }
        // Owned before fstat, so a failure there still gets the descriptor closed with input.
        input.take_over(fd);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return InputOpening::failed;
    }
    // Opening a directory for reading succeeds, so it comes back as opened, and the caller has to
    // look at this flag.
    input.is_directory = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode)) {
        input.file = st;
    }
    if (name == "-") {
        input.read_from(fd);
    }
    return InputOpening::opened;
}

}  // namespace zmf::io
