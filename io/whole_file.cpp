// Whole inputs read and whole outputs written, for the programs that hold all of a file.
#include "io/whole_file.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/temporary_file.hpp"

namespace zmf::io {

namespace {

// Reads a whole input into a string and writes a whole output from one, turning failures into
// messages that begin with the program's name and end with a newline. Output takes one of three
// paths: "-" goes to the caller's sink or stdout, a name that replaced_by_rename turns down is
// written in place, and any other goes through a ReplacementFile.
std::string said(std::string_view program, std::string_view what) {
    std::string text(program);
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

}  // namespace

bool write_standard_output(const StandardOutput& standard, std::string_view text) {
    // A sink takes the place of stdout entirely; without one, the flush brings out write errors
    // that buffering would hide until later.
    if (standard.sink != nullptr) {
        return standard.sink->write(text);
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

Status read_whole_input(std::string_view program, const std::string& name,
                        const StandardInput& standard, InputFile& input, std::string& bytes) {
    InputOpening opened = open_input_file(name, standard, input);
    if (opened == InputOpening::stdin_closed) {
        return Status::failure(
            said(program, "cannot read input '-': the standard input is closed"));
    }
    if (opened == InputOpening::failed) {
        // Saved first, since building the message may change errno.
        int error = errno;
        return Status::failure(
            said(program, "cannot open input " + quoted(name) + ": " + std::strerror(error)),
            error == ENOENT ? Fault::missing : Fault::failed);
    }
    if (input.is_directory) {
        return Status::failure(said(program, "input " + quoted(name) + " is a folder"));
    }
    char buffer[1 << 16];
    while (true) {
        ssize_t n = input.source->read(buffer, sizeof buffer);
        if (n < 0) {
            return Status::failure(
                said(program, "cannot read input " + quoted(name) + ": " + std::strerror(errno)));
        }
        if (n == 0) {
            return Status();
        }
        // Appends, so whatever bytes held before the call stays in front of the input.
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Status write_whole_output(std::string_view program, const std::string& name, std::string_view bytes,
                          const StandardOutput& standard) {
    if (name == "-") {
        // A closed standard output matters only without a sink, which does not use it.
        if (standard.sink == nullptr && standard.closed) {
            return Status::failure(
                said(program, "cannot write output '-': the standard output is closed"));
        }
        return write_standard_output(standard, bytes)
                   ? Status()
                   : Status::failure(said(program, "cannot write to the standard output"));
    }
    if (!replaced_by_rename(name)) {
        // A device, a pipe or a link: written in place.
        std::FILE* file = std::fopen(name.c_str(), "wb");
        bool written =
            file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Taken before fclose can change errno, so the message names the first failure, be it of
        // fopen or fwrite.
        int error = errno;
        // Buffered bytes may fail only when fclose writes them out, so its result counts too, but
        // only if nothing failed before.
        if (file != nullptr && std::fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
        return written ? Status()
                       : Status::failure(said(program, "cannot write output " + quoted(name) +
                                                           ": " + std::strerror(error)));
    }
    ReplacementFile file;
    int error = file.open(name, mode_for_replacement(name));
    std::FILE* out = error == 0 ? file.stream() : nullptr;
    // open succeeded but the stream could not be made, so the reason is in errno.
    if (out == nullptr && error == 0) {
        error = errno;
    }
    if (out != nullptr) {
        // Cleared so that an old value is not reported; if the write fails without setting errno,
        // EIO stands in.
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fflush(out) != 0) {
            error = errno != 0 ? errno : EIO;
        } else {
            // Reached only when all bytes have been written and flushed. After an earlier failure
            // the destructor discards the new file and the old one stays.
            error = file.commit();
        }
    }
    return error == 0
               ? Status()
               : Status::failure(said(program, "cannot write output " + quoted(name) + ": " +
                                                   std::strerror(error) + "; it is unchanged"));
}

}  // namespace zmf::io
