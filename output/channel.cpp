// The plotter output channel.
//
// Bytes are gathered in one buffer and leave in the order they were sent, one write per
// buffer-full. A route that refuses bytes marks the channel failed, so the run can stop and
// say so instead of reporting a plot that never arrived.
#include "output/channel.hpp"

#include <utility>

namespace zmf::output {

Channel::Channel(DevicePaths paths) : paths_(std::move(paths)) {}

// The result of close_output is dropped here, so a caller that must know whether the last bytes
// arrived has to call it first.
Channel::~Channel() {
    close_output();
}

bool Channel::open_output(Route route, const std::string& name) {
    route_ = route;
    block_ = kBlock;
    switch (route) {
        case Route::printer:
            return open_device(paths_.printer, device_);
        case Route::auxiliary:
            return open_device(paths_.auxiliary, device_);
        case Route::file:
            if (!open_file(name, device_)) {
                return false;
            }
            choose_block();
            return true;
        case Route::none:
            return true;
    }
    return true;
}

bool Channel::open_descriptor(int fd) {
    route_ = Route::file;
    if (!open_duplicate(fd, device_)) {
        return false;
    }
    choose_block();
    return true;
}

void Channel::choose_block() {
    block_ = writes_regular_file(device_) ? kFileBlock : kBlock;
}

// Keeps the address of the sink, which must therefore outlive the channel's use of it. The limit
// counts whatever the sink already holds.
void Channel::open_memory(std::string& sink, std::size_t limit) {
    route_ = Route::file;
    block_ = kBlock;
    memory_ = &sink;
    memory_limit_ = limit;
}

void Channel::send_long(std::string_view s) {
    while (!s.empty() && !failed_) {
        // A full buffer is flushed only once more bytes are waiting, so an exact fill stays
        // gathered until the next send or close. With a block of 8 and 6 used, 5 bytes go in as 2,
        // a flush, then 3.
        if (used_ == block_) {
            flush();
            continue;
        }
        std::size_t n = std::min(s.size(), block_ - used_);
        s.copy(buffer_.get() + used_, n);
        used_ += n;
        s.remove_prefix(n);
    }
}

void Channel::flush() {
    if (used_ == 0 || failed_) {
        used_ = 0;
        return;
    }
    if (memory_ != nullptr) {
        // All or nothing: with a limit of 100 and 90 held, 10 more fit, but 11 fail and none of
        // them are appended.
        if (memory_->size() + used_ > memory_limit_) {
            failed_ = true;
        } else {
            memory_->append(buffer_.get(), used_);
        }
    } else if (device_.is_open()) {
        // Reached only while failed_ is false, so this assignment cannot wipe out an earlier
        // failure.
        failed_ = !write_all(device_, buffer_.get(), used_);
    }
    used_ = 0;
}

bool Channel::close_output() {
    if (live_ != nullptr) {
        commit_live();
    }
    if (route_ != Route::none) {
        flush();
    }
    if (failed_) {
        discard_output();
        return false;
    }
    // A failed close counts as a failed plot, even if each write succeeded.
    if (!close_device(device_)) {
        failed_ = true;
        discard_output();
        return false;
    }
    memory_ = nullptr;
    route_ = Route::none;
    return true;
}

void Channel::discard_output() {
    if (live_ != nullptr) {
        commit_live();
    }
    // Gathered bytes are dropped, not flushed.
    used_ = 0;
    discard_device(device_);
    if (memory_ != nullptr) {
        memory_->clear();
    }
    memory_ = nullptr;
    route_ = Route::none;
}

}  // namespace zmf::output
