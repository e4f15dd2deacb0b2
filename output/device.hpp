// The Linux layer behind the output routes: opening a file or device for writing, keeping a
// serial port's bytes unchanged, writing whole buffers, and leaving nothing half-done behind
// when a run fails or is killed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/descriptor.hpp"
#include "io/serial_port.hpp"

namespace zmf::output {

// An open output: a serial port (which puts its settings back), or any other device, pipe or
// file; and the name of the regular file it writes, which a failed run removes.
struct DeviceHandle {
    std::optional<io::SerialPort> serial;
    io::Descriptor other;
    std::string regular_file;

    bool is_open() const { return serial.has_value() || other.is_open(); }
};

// Opens a printer or serial device for writing without waiting for its carrier line.
// Returns false when the device cannot be opened.
bool open_device(const std::string& path, DeviceHandle& handle);

// Creates or empties a file for writing, as binary mode "wb" does. Returns false on failure.
bool open_file(const std::string& path, DeviceHandle& handle);

// Takes a copy of a descriptor the caller keeps open (a filter's standard output); what is
// written there is never removed. Returns false when fd is not open.
bool open_duplicate(int fd, DeviceHandle& handle);

// True when the handle writes a regular file.
bool writes_regular_file(const DeviceHandle& handle);

// Writes all of data, retrying after interruptions. Returns false when the output refuses
// bytes (disk full, device gone, broken pipe).
bool write_all(DeviceHandle& handle, const char* data, std::size_t size);

// Drains a terminal, restores its settings and closes the descriptor.
// Returns false when closing reports an error.
bool close_device(DeviceHandle& handle);

// Closes the descriptor after a failed run and removes the regular file it was writing: a cut
// plot file would later plot half a drawing. What went to a device or a pipe cannot be taken
// back and is left alone.
void discard_device(DeviceHandle& handle);

}  // namespace zmf::output
