// An open file, pipe or device (other than a serial line, which serial_port.hpp owns): its
// descriptor, closed when it goes, and the calls made on it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "io/byte_channel.hpp"
#include "io/result.hpp"
#include "io/status.hpp"

namespace zmf::io {

class SerialPort;

class Descriptor final : public ByteChannel {
  public:
    Descriptor() = default;
    // Takes fd, which it closes.
    explicit Descriptor(int fd) : fd_(fd) {}
    // Uses fd, which stays its owner's and is not closed here (a terminal a person types on).
    static Descriptor borrow(int fd);
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() override { static_cast<void>(close()); }

    bool is_open() const { return fd_ >= 0; }
    // Closes it (once); a failure where closing reports one (a file's last bytes lost).
    Status close();

    bool is_terminal() const;
    // What the file system says of it (fstat).
    Result<struct stat> file_status() const;
    // A second descriptor of the same open file, closed on exec.
    Result<Descriptor> duplicate() const;

    // Writes all of bytes, retrying after interruptions and waiting where the device makes
    // it; a failure where it refuses bytes (a full disk, a device gone, a broken pipe).
    Status write_all(std::string_view bytes);

    void return_at_once() override;
    Result<std::size_t> write_some(std::string_view bytes) override;
    Result<ReadSome> read_some(char* into, std::size_t size) override;
    void wait(Ready ready, int milliseconds) override;

  private:
    friend class SerialPort;

    int fd_ = -1;
    bool owned_ = true;
};

// The failure of a read or write that errno tells of: gone for a device that has gone (EIO,
// ENXIO, ENODEV), failed for the rest; its message the system's words.
Status failure_of_transfer(int error);

// Opens a named pipe for writing once its reader is there, waiting up to timeout seconds for
// one (and no longer once a stop signal has come). Fault missing where no reader came.
Result<Descriptor> open_pipe_writer(const std::string& path, double timeout);

// Creates or empties a regular file for writing, as a copy of a plot or an output file.
Result<Descriptor> create_file(const std::string& path);

}  // namespace zmf::io
