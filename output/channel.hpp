// The plotter output channel: carries instruction bytes, in order, to the printer device, the
// serial device, a file, or nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/device.hpp"

namespace zmf::output {

// Where the channel's bytes go.
enum class Route { printer, auxiliary, file, none };

// Where the two device routes lead on Linux.
struct DevicePaths {
    std::string printer = "/dev/lp0";
    std::string auxiliary = "/dev/ttyS0";
};

class Reservation;

class Channel {
  public:
    explicit Channel(DevicePaths paths = {});
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Chooses the route and opens what it needs: the device for the printer and auxiliary
    // routes, the file name for the file route. Returns false when that cannot be opened;
    // the route is then already set.
    bool open_output(Route route, const std::string& name);

    // A file route whose bytes go to a descriptor the caller has open; the channel writes and
    // closes its own copy, and never removes what it wrote. Returns false when fd is not open.
    bool open_descriptor(int fd);

    // A file route whose bytes go to memory; past limit bytes it refuses writes as a full disk.
    void open_memory(std::string& sink, std::size_t limit = SIZE_MAX);

    void send_string(std::string_view s) {
        if (live_ != nullptr) {
            commit_live();
        }
        if (route_ == Route::none || failed_) {
            return;
        }
        if (s.size() <= block_ - used_) {
            s.copy(buffer_.get() + used_, s.size());
            used_ += s.size();
            return;
        }
        send_long(s);
    }

    // Writes a short instruction of at most size bytes straight into the buffer, after what
    // was sent before it: write(begin) puts its bytes from begin on and returns their end.
    // Without the reservation's window, for the instructions sent most often.
    template <typename Write>
    void send_in_place(std::size_t size, Write write) {
        if (live_ != nullptr) {
            commit_live();
        }
        if (route_ == Route::none || failed_) {
            return;
        }
        if (block_ - used_ < size) {
            flush();
            if (failed_) {
                return;
            }
        }
        char* begin = buffer_.get() + used_;
        used_ += static_cast<std::size_t>(write(begin) - begin);
    }

    // Writes out what is buffered and closes the route; the route becomes none.
    // Returns false when any write failed during the run; a regular file the route was
    // writing is then removed, as by discard_output.
    bool close_output();

    // Ends a failed run's output: nothing more is written, and a regular file (or the memory
    // sink) the route was writing is removed, so that no cut plot file is left behind.
    void discard_output();

    // True once a write has failed; later bytes are dropped.
    bool failed() const { return failed_; }
    Route route() const { return route_; }

  private:
    friend class Reservation;

    void send_long(std::string_view s);
    void flush();
    // Sends what the live reservation holds; it is live no more.
    void commit_live();
    // Sends what the live reservation holds, then gives r a new window and makes it live.
    void make_live(Reservation& r);

    DevicePaths paths_;
    Route route_ = Route::none;
    DeviceHandle device_;
    std::string* memory_ = nullptr;
    std::size_t memory_limit_ = 0;
    bool failed_ = false;
    // The reservation formatting in place at the end of the buffer, if any.
    Reservation* live_ = nullptr;
    // One write per block: 64 KiB for a device, a pipe or memory; 1 MiB for a regular
    // file, which takes fewer, larger writes in markedly less system time. The pages beyond
    // the block in use are never touched.
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    static constexpr std::size_t kFileBlock = std::size_t{1} << 20;
    void choose_block();
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kFileBlock);
    std::size_t block_ = kBlock;
    std::size_t used_ = 0;
};

// A window of kCapacity bytes at the end of the channel's buffer, in which one instruction is
// formatted in place; the bytes written there are sent when the reservation ends. It alone
// writes into its window, and it cannot be copied or moved. One reservation at a time is
// live: whatever else reaches the channel (a literal, another reservation) first sends what
// the live one holds, and a reservation that writes again becomes live once more, in a new
// window. So bytes leave in the order they were written, and no window is written twice.
class Reservation {
  public:
    // Room, with a wide margin, for the longest instruction formatted at once: a rectangle's
    // pen-down list of four points, or a size instruction with two of the largest floats,
    // some hundred bytes. The fill rings of polygons are written by send_in_place instead.
    static constexpr std::size_t kCapacity = 1024;

    explicit Reservation(Channel& channel) : channel_(channel) { channel_.make_live(*this); }
    ~Reservation() {
        if (live_) {
            channel_.commit_live();
        }
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Makes this the live reservation, so that its window may be written; every write calls
    // it first.
    void prepare() {
        if (!live_) {
            channel_.make_live(*this);
        }
    }
    // The window: bytes are written from end() up to limit().
    char* end() const { return end_; }
    char* limit() const { return limit_; }
    // Marks the bytes up to new_end as written.
    void advance_to(char* new_end) { end_ = new_end; }

  private:
    friend class Channel;

    void open_window() {
        if (channel_.block_ - channel_.used_ < kCapacity) {
            channel_.flush();
        }
        begin_ = end_ = channel_.buffer_.get() + channel_.used_;
        limit_ = begin_ + kCapacity;
    }
    void commit() {
        if (channel_.route_ != Route::none && !channel_.failed_) {
            channel_.used_ += static_cast<std::size_t>(end_ - begin_);
        }
        begin_ = end_;
    }

    Channel& channel_;
    // True while this is the channel's live reservation and its window may be written.
    bool live_ = false;
    char* begin_ = nullptr;
    char* end_ = nullptr;
    char* limit_ = nullptr;
};

inline void Channel::commit_live() {
    live_->commit();
    live_->live_ = false;
    live_ = nullptr;
}

inline void Channel::make_live(Reservation& r) {
    if (live_ != nullptr) {
        commit_live();
    }
    r.open_window();
    r.live_ = true;
    live_ = &r;
}

}  // namespace zmf::output
