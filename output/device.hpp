// The Linux layer behind the output routes: opening a file or device for writing, keeping a
// serial port's bytes unchanged, writing whole buffers, and leaving nothing half-done behind
// when a run fails or is killed.
#pragma once

#include <cstddef>
#include <string>

#include "io/terminal.hpp"

namespace zmf {

// An open output descriptor, with the terminal settings to put back when it is a terminal,
// and the name of the regular file it writes, which a failed run removes.
struct DeviceHandle {
    int fd = -1;
    Terminal terminal;
    std::string regular_file;
};

// Opens a printer or serial device for writing without waiting for its carrier line.
// Returns false when the device cannot be opened.
bool open_device(const std::string& path, DeviceHandle& handle);

// Creates or empties a file for writing, as binary mode "wb" does. Returns false on failure.
bool open_file(const std::string& path, DeviceHandle& handle);

// Takes a copy of a descriptor the caller keeps open (a filter's standard output); what is
// written there is never removed. Returns false when fd is not open.
bool open_duplicate(int fd, DeviceHandle& handle);

// True when fd writes a regular file.
bool writes_regular_file(int fd);

// Writes all of data, retrying after interruptions. Returns false when the descriptor
// refuses bytes (disk full, device gone, broken pipe).
bool write_all(int fd, const char* data, std::size_t size);

// Drains a terminal, restores its settings and closes the descriptor.
// Returns false when closing reports an error.
bool close_device(DeviceHandle& handle);

// Closes the descriptor after a failed run and removes the regular file it was writing: a cut
// plot file would later plot half a drawing. What went to a device or a pipe cannot be taken
// back and is left alone.
void discard_device(DeviceHandle& handle);

}  // namespace zmf
