// The plotter output channel: carries instruction bytes, in order, to the printer device, the
// serial device, a file, or nowhere.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/device.hpp"

namespace zmf {

// Route numbers of the output channel.
enum : int16_t { kRoutePrinter = 0, kRouteAuxiliary = 1, kRouteFile = 2, kRouteNone = 3 };

// Where the two device routes lead on Linux.
struct DevicePaths {
    std::string printer = "/dev/lp0";
    std::string auxiliary = "/dev/ttyS0";
};

class Channel {
  public:
    explicit Channel(DevicePaths paths = {});
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Chooses the route and opens what it needs: the device for routes 0 and 1, the file name
    // for route 2. Returns false when that cannot be opened; the route is then already set.
    bool open_output(int16_t mode, const std::string& name);

    // A file route whose bytes go to memory; past limit bytes it refuses writes as a full disk.
    void open_memory(std::string& sink, std::size_t limit = SIZE_MAX);

    void send_byte(char c) { send_string(std::string_view(&c, 1)); }
    void send_string(std::string_view s) {
        assert(!reserved_ && "bytes sent while an instruction is formatted in place");
        if (output_mode_ == kRouteNone || failed_) {
            return;
        }
        if (s.size() <= buffer_.size() - used_) {
            s.copy(buffer_.data() + used_, s.size());
            used_ += s.size();
            return;
        }
        send_long(s);
    }

    // A window of at least n bytes (n up to the buffer's size) at the end of the buffer, to
    // format an instruction in place; commit() then sends the bytes up to the end given.
    // Nothing else may be sent between the two.
    char* reserve(std::size_t n) {
        assert(!reserved_ && "an instruction is already being formatted in place");
        if (buffer_.size() - used_ < n) {
            flush();
        }
        reserved_ = true;
        return buffer_.data() + used_;
    }
    // Gives the window back without sending anything.
    void release() { reserved_ = false; }
    void commit(const char* end) {
        reserved_ = false;
        if (output_mode_ == kRouteNone || failed_) {
            return;
        }
        used_ = static_cast<std::size_t>(end - buffer_.data());
    }

    // Writes out what is buffered and closes the route; the route becomes none.
    // Returns false when any write failed during the run.
    bool close_output();

    // True once a write has failed; later bytes are dropped.
    bool failed() const { return failed_; }
    int16_t output_mode() const { return output_mode_; }

  private:
    void send_long(std::string_view s);
    void flush();

    DevicePaths paths_;
    int16_t output_mode_ = kRouteNone;
    DeviceHandle device_;
    std::string* memory_ = nullptr;
    std::size_t memory_limit_ = 0;
    bool failed_ = false;
    // True between reserve() and commit().
    bool reserved_ = false;
    std::size_t used_ = 0;
    std::array<char, 1 << 16> buffer_{};
};

}  // namespace zmf
