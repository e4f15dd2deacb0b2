// The Linux layer behind the output routes: opening a file or device for writing, keeping a
// serial port's bytes unchanged, and writing whole buffers.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace zmf {

// An open output descriptor, with the terminal settings to put back when it is a terminal.
struct DeviceHandle {
    int fd = -1;
    bool is_terminal = false;
    termios saved{};
};

// Opens a printer or serial device for writing without waiting for its carrier line.
// Returns false when the device cannot be opened.
bool open_device(const std::string& path, DeviceHandle& handle);

// Creates or empties a file for writing, as binary mode "wb" does. Returns false on failure.
bool open_file(const std::string& path, DeviceHandle& handle);

// Writes all of data, retrying after interruptions. Returns false when the descriptor
// refuses bytes (disk full, device gone, broken pipe).
bool write_all(int fd, const char* data, std::size_t size);

// Drains a terminal, restores its settings and closes the descriptor.
// Returns false when closing reports an error.
bool close_device(DeviceHandle& handle);

}  // namespace zmf
