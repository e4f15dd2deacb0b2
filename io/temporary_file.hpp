// Temporary files: one with no name, which nothing outlives, and the new content of a file
// written beside it and renamed over it, so that the file is always whole, old or new.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zmf::io {

// Makes a file in folder named prefix and six random characters, open for reading and
// writing, and removes its name at once: whatever way the run ends, nothing is left
// behind. Returns the descriptor, or -1 with errno set; name is the name it had, for
// messages.
int make_unnamed_file(const std::string& folder, const std::string& prefix, std::string& name);

// The new content of the file at path, in a file of its own beside it that takes the path's
// name only when commit is called: until then the old file stays as it was, and a failure or
// a kill leaves nothing behind. Where the folder allows, the new file has no name until then
// (O_TMPFILE); elsewhere a hidden one of its own (".NAME.XXXXXX"), removed on every failure.
// True when an output is a file of its own to be replaced through a ReplacementFile: a
// regular file, or none yet. Anything else (a device, a pipe, a link) is written in place.
bool replaced_by_rename(const std::string& output);

// The mode a new file gets: the old one's, or what the umask leaves of 0666.
mode_t mode_for_replacement(const std::string& output);

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Makes the new file with the given mode. Returns an error number, 0 on success.
    int open(const std::string& path, mode_t mode);
    // The descriptor to write the content through; commit closes it.
    int fd() const { return fd_; }
    // A stream over the descriptor ("w+b"), made once; commit closes it. Null when it cannot
    // be made (errno says why).
    std::FILE* stream();
    // The name to give in messages: the hidden file's, where there is one.
    const std::string& through() const { return through_; }
    // Closes the file and gives it the path's name in one step. Returns an error number, 0 on
    // success.
    int commit();
    // As commit, and the content and the new name are on the disk before it returns, so that
    // after a power cut the file is the old one or the new one, whole.
    int commit_durably();

  private:
    int commit(bool durably);
    // A name of its own beside the path: ".NAME.XXXXXX", for mkstemp.
    std::string hidden_name() const;

    std::string path_;
    std::filesystem::path folder_;
    std::string temp_;
    std::string through_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
};

}  // namespace zmf::io
