// The Linux layer behind the output routes.
//
// A plotter on a serial port must receive every byte unchanged, so when the opened output is a
// terminal its output processing (OPOST) is switched off; speed, parity and flow control stay
// as the user set them with stty. The settings are put back when the output is closed.
//
// A run can also end by a signal: while an output is open, the signals that end a run put a
// terminal's settings back and remove a regular output file (its plot is cut) before they do.
#include "output/device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "io/character_device.hpp"
#include "io/ending_signals.hpp"

namespace zmf::output {

namespace {

// A terminal's bytes go out unchanged; a driver that refuses leaves the line as stty set it,
// as before the output was opened.
bool take_output(io::Descriptor opened, DeviceHandle& handle) {
    if (!opened.is_terminal()) {
        handle.other = std::move(opened);
        return true;
    }
    io::Result<io::SerialPort> port = io::SerialPort::take(std::move(opened));
    if (!port.ok()) {
        return false;
    }
    handle.serial = std::move(port.value());
    io::watch_ending_signals(io::Interrupts::end_the_run);
    static_cast<void>(handle.serial->keep_output_unchanged());
    return true;
}

// A regular file is removed if the run fails or is killed; a name too long to keep for the
// signal handler is still removed by a failed run.
void watch_regular_file(const std::string& path, DeviceHandle& handle) {
    if (!writes_regular_file(handle)) {
        return;
    }
    handle.regular_file = path;
    if (io::watch_file_for_removal(path.c_str())) {
        io::watch_ending_signals(io::Interrupts::end_the_run);
    }
}

}  // namespace

bool open_device(const std::string& path, DeviceHandle& handle) {
    io::Result<io::Descriptor> opened =
        io::open_character_device(path, io::DeviceAccess::write_only);
    return opened.ok() && take_output(std::move(opened.value()), handle);
}

bool open_file(const std::string& path, DeviceHandle& handle) {
    if (path.empty()) {
        return false;
    }
    // A device named as the output (/dev/ttyUSB0, /dev/usb/lp0) is opened as the device
    // routes open theirs, so that a serial port without carrier does not block the open.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        return open_device(path, handle);
    }
    io::Result<io::Descriptor> created = io::create_file(path);
    if (!created.ok() || !take_output(std::move(created.value()), handle)) {
        return false;
    }
    watch_regular_file(path, handle);
    return true;
}

bool open_duplicate(int fd, DeviceHandle& handle) {
    io::Result<io::Descriptor> copy = io::Descriptor::borrow(fd).duplicate();
    if (!copy.ok()) {
        return false;
    }
    handle.other = std::move(copy.value());
    return true;
}

bool writes_regular_file(const DeviceHandle& handle) {
    if (handle.serial || !handle.other.is_open()) {
        return false;
    }
    io::Result<struct stat> st = handle.other.file_status();
    return st.ok() && S_ISREG(st->st_mode);
}

bool write_all(DeviceHandle& handle, const char* data, std::size_t size) {
    std::string_view bytes(data, size);
    io::Status written =
        handle.serial ? handle.serial->write_all(bytes) : handle.other.write_all(bytes);
    return written.ok();
}

bool close_device(DeviceHandle& handle) {
    if (!handle.is_open()) {
        return true;
    }
    if (handle.serial) {
        handle.serial->drain();
        handle.serial->close();
    }
    if (!handle.regular_file.empty()) {
        io::unwatch_file();
    }
    io::stop_watching_ending_signals();
    bool ok = handle.other.close().ok();
    handle = DeviceHandle{};
    return ok;
}

void discard_device(DeviceHandle& handle) {
    if (!handle.is_open()) {
        return;
    }
    std::string file = handle.regular_file;
    close_device(handle);
    if (!file.empty()) {
        unlink(file.c_str());
    }
}

}  // namespace zmf::output
