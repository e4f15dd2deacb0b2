// What a conversation with a device goes through: reads and writes that return at once, and a
// wait until one of them could go on. A serial port (serial_port.hpp) is one, and so is any
// other open descriptor (descriptor.hpp): a printer port, a pipe, a file, a terminal.
#pragma once

#include <cstddef>
#include <string_view>

#include "io/result.hpp"

namespace zmf::io {

// What a read that returns at once found: bytes, nothing yet, or the end of the input.
struct ReadSome {
    std::size_t bytes = 0;
    // The end of the input: a file's end, a terminal whose input was ended (Ctrl-D) or hung
    // up. A serial line set to return at once has none: a read there finds bytes or nothing.
    bool at_end = false;
};

enum class Ready { to_read, to_write };

class ByteChannel {
  public:
    virtual ~ByteChannel() = default;

    // From now on reads and writes return at once, whatever the device's own mode.
    virtual void return_at_once() = 0;
    // Writes what the device takes now: how many bytes it took, 0 where it takes none now. A
    // failure's fault is gone where the device has gone (EIO, ENXIO, ENODEV: an adapter
    // unplugged, a line hung up).
    virtual Result<std::size_t> write_some(std::string_view bytes) = 0;
    // Reads what has come, up to size bytes; a failure as write_some's.
    virtual Result<ReadSome> read_some(char* into, std::size_t size) = 0;
    // Waits up to milliseconds until a read or write could go on (or the device has failed).
    virtual void wait(Ready ready, int milliseconds) = 0;
};

}  // namespace zmf::io
