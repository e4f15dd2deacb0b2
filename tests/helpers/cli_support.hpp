// Running the real zmf2rd binary from tests, and the files around it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zmf::test {

// The programs under test, for every test file (one name each, so that test files may be
// compiled together).
inline const std::string kPreview = RDGL2SVG_BINARY;
inline const std::string kSender = RDGLSEND_BINARY;

}  // namespace zmf::test

namespace zmf::test {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

struct Outcome {
    int status = -1;
    std::string err;
    std::string out;
};

// Runs the binary in dir with args; stdin_path feeds its standard input (empty: closed).
// When stdout_broken, its standard output is a pipe whose reading end is closed. The
// environment can name another converter (ZMF2RD_UNDER_TEST) and an emulator to run it
// (ZMF2RD_EMULATOR), to check a build for another machine.
Outcome run_binary(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::filesystem::path& stdin_path, bool stdout_broken = false);

// The same for any program.
Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, const std::filesystem::path& stdin_path,
                    bool stdout_broken = false);

// Starts a program in the background with args, its standard input read from stdin_fd (-1:
// /dev/null) and its standard error discarded, without core dumps; returns its process id.
int spawn_program(const std::string& program, const std::vector<std::string>& args, int stdin_fd);
// The same for the converter.
int spawn_binary(const std::vector<std::string>& args, int stdin_fd);

// A tmpfs of kib KiB mounted on a new folder, for a full disk; needs root. When it cannot be had,
// ok() is false and why() says why. It is unmounted at the end of the test.
class SmallDisk {
  public:
    explicit SmallDisk(const std::filesystem::path& folder, int kib = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return mounted_; }
    void unmount();
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// A new, empty folder for one test.
std::filesystem::path scratch_dir(const std::string& name);

// Removes a test's folder, where a program the test started may still be writing in it (a
// station's conversion): tried again for a moment, never an exception.
void remove_scratch_dir(const std::filesystem::path& dir);

}  // namespace zmf::test
