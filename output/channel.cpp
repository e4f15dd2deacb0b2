// The plotter output channel.
//
// Bytes are gathered in one buffer and leave in the order they were sent, one write per
// buffer-full. A route that refuses bytes marks the channel failed, so the run can stop and
// say so instead of reporting a plot that never arrived.
#include "output/channel.hpp"

#include <utility>

namespace zmf {

Channel::Channel(DevicePaths paths) : paths_(std::move(paths)) {}

Channel::~Channel() {
    close_output();
}

bool Channel::open_output(int16_t mode, const std::string& name) {
    output_mode_ = mode;
    switch (mode) {
        case kRoutePrinter:
            return open_device(paths_.printer, device_);
        case kRouteAuxiliary:
            return open_device(paths_.auxiliary, device_);
        case kRouteFile:
            return open_file(name, device_);
        default:
            output_mode_ = kRouteNone;
            return true;
    }
}

void Channel::open_memory(std::string& sink, std::size_t limit) {
    output_mode_ = kRouteFile;
    memory_ = &sink;
    memory_limit_ = limit;
}

void Channel::send_long(std::string_view s) {
    while (!s.empty() && !failed_) {
        if (used_ == buffer_.size()) {
            flush();
            continue;
        }
        std::size_t n = std::min(s.size(), buffer_.size() - used_);
        s.copy(buffer_.data() + used_, n);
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
        if (memory_->size() + used_ > memory_limit_) {
            failed_ = true;
        } else {
            memory_->append(buffer_.data(), used_);
        }
    } else if (device_.fd >= 0) {
        failed_ = !write_all(device_.fd, buffer_.data(), used_);
    }
    used_ = 0;
}

bool Channel::close_output() {
    if (output_mode_ != kRouteNone) {
        flush();
    }
    if (!close_device(device_)) {
        failed_ = true;
    }
    memory_ = nullptr;
    output_mode_ = kRouteNone;
    return !failed_;
}

}  // namespace zmf
