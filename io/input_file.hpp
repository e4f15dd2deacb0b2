// Opening an input by its name, "-" being the standard input.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

#include "io/byte_source.hpp"

namespace zmf::io {

// The opened input: a descriptor of its own, the standard input, or the caller's source.
struct InputFile {
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads from new_fd from now on, closing the descriptor of its own it had; take_over
    // makes new_fd its own to close, read_from leaves it the caller's.
    void take_over(int new_fd);
    void read_from(int new_fd);

    ByteSource* source = nullptr;
    int fd = -1;                      // the descriptor read, or -1 for the caller's source
    std::optional<struct stat> file;  // a regular file's status, for same-file checks
    bool is_directory = false;

  private:
    int owned_fd_ = -1;
    std::unique_ptr<FdSource> fd_source_;
};

// What "-" reads: the caller's source where there is one, else the descriptor, unless the
// program was started without a standard input.
struct StandardInput {
    ByteSource* source = nullptr;
    int fd = 0;
    bool closed = false;
};

enum class InputOpening { opened, stdin_closed, failed };

// Opens name for reading (failed leaves errno set).
InputOpening open_input_file(std::string_view name, const StandardInput& standard,
                             InputFile& input);

}  // namespace zmf::io
