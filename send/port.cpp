// The device a plot goes to.
#include "send/port.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "io/character_device.hpp"

namespace zmf::send {

namespace {

std::string cannot_open(const std::string& path, const std::string& why) {
    return "rdglsend: cannot open device '" + path + "': " + why + "\n";
}

// Whether a missing name would be made in /dev, where a file is no device: an unplugged
// adapter's name.
bool under_device_folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return path.rfind("/dev/", 0) == 0;
    }
    std::string resolved = real;
    std::free(real);
    return resolved == "/dev" || resolved.rfind("/dev/", 0) == 0;
}

// The terminal majors of serial lines: the 8250 family (ttyS, from minor 64; below are the
// virtual consoles), pseudo-terminals, ACM modems, USB serial adapters, and the low-density
// serial ports of ARM boards (ttyAMA, ttySAC and others).
bool is_tty_major(unsigned int m) {
    return m == 4 || (m >= 136 && m <= 143) || m == 166 || m == 188 || m == 204;
}

// Whether a device class of the kernel is that of terminals (a serial driver with a major of
// its own, ttyTHS or ttymxc say).
bool is_tty_class(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[256];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return std::strcmp(name != nullptr ? name + 1 : target, "tty") == 0;
}

// A port a plotter hangs on: a printer port, or a serial line (never the console, the
// controlling terminal or the pseudo-terminal multiplexer of major 5, nor a virtual console).
bool is_plotter_port(dev_t device) {
    unsigned int m = major(device);
    if (m == 5 || (m == 4 && minor(device) < 64)) {
        return false;
    }
    return zmf::io::is_printer_port(device) || is_tty_major(m) || is_tty_class(device);
}

// Whether a path names no more than it seems to: absolute, with no empty, "." or ".."
// component.
bool is_clean_path(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') {
        return false;
    }
    std::size_t begin = 1;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string_view part(path.data() + begin, end - begin);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// The serial or printer port at path, of the device number that stat found: taken for this
// program alone, and checked again on the opened descriptor.
zmf::io::Status open_device_port(const std::string& path, dev_t device_number, bool ports_only,
                                 Port& port) {
    using zmf::io::Fault;
    using zmf::io::Status;
    zmf::io::Result<zmf::io::Descriptor> opened =
        zmf::io::open_character_device(path, zmf::io::DeviceAccess::read_write_or_write_only);
    if (!opened.ok() && opened.status().fault() == Fault::busy) {
        std::string holder = zmf::io::port_holder(path);
        port.holder = holder;
        return Status::failure("rdglsend: the port '" + path + "' is in use by " +
                                   (holder.empty() ? std::string("another program") : holder) +
                                   "; wait for its plot to end, or stop it, then try again\n",
                               Fault::busy);
    }
    if (!opened.ok()) {
        return Status::failure(cannot_open(path, opened.message()));
    }
    zmf::io::Descriptor device = std::move(opened.value());
    // The descriptor is checked again: the name may have been changed since it was looked at.
    zmf::io::Result<struct stat> checked = device.file_status();
    if (!checked.ok() || !S_ISCHR(checked->st_mode) || checked->st_rdev != device_number ||
        (ports_only && !zmf::io::is_printer_port(checked->st_rdev) && !device.is_terminal())) {
        return ports_only
                   ? Status::failure("rdglsend: '" + path + "' is no serial or printer port\n",
                                     Fault::refused)
                   : Status::failure(cannot_open(path, std::strerror(EINVAL)));
    }
    port.path = path;
    if (!device.is_terminal()) {
        port.kind = DeviceKind::printer;
        port.other = std::move(device);
        return {};
    }
    zmf::io::Result<zmf::io::SerialPort> line = zmf::io::SerialPort::take(std::move(device));
    if (!line.ok()) {
        return Status::failure("rdglsend: " + line.message() + "\n");
    }
    port.kind = DeviceKind::serial;
    port.serial = std::move(line.value());
    return {};
}

}  // namespace

zmf::io::Status open_port(const std::string& path, Port& port, DevicePolicy policy,
                          double open_timeout) {
    using zmf::io::Fault;
    using zmf::io::Status;
    auto refuse = [&](const std::string& why) {
        return Status::failure("rdglsend: '" + path + "' " + why + "\n", Fault::refused);
    };
    bool ports_only = policy == DevicePolicy::plotter_port_only;
    if (ports_only && !is_clean_path(path)) {
        return refuse(
            "is no clean full path (no empty, '.' or '..' part); name the port as "
            "/dev/ttyUSB0 or /dev/serial/by-id/...");
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        int error = errno;
        if (ports_only || error != ENOENT || under_device_folder(path)) {
            Fault fault = !ports_only       ? Fault::failed
                          : error == ENOENT ? Fault::missing
                                            : Fault::refused;
            return Status::failure(cannot_open(path, std::strerror(error)), fault);
        }
        port.kind = DeviceKind::file;  // a new copy, made once every check has passed
        port.path = path;
        return {};
    }
    if (S_ISREG(st.st_mode) && !ports_only) {
        port.kind = DeviceKind::file;
        port.path = path;
        return {};
    }
    if (S_ISFIFO(st.st_mode) && !ports_only) {
        zmf::io::Result<zmf::io::Descriptor> pipe = zmf::io::open_pipe_writer(path, open_timeout);
        if (!pipe.ok()) {
            return Status::failure(pipe.status().fault() == Fault::missing
                                       ? "rdglsend: nobody reads the pipe '" + path + "'\n"
                                       : cannot_open(path, pipe.message()));
        }
        port.other = std::move(pipe.value());
        port.kind = DeviceKind::pipe;
        port.path = path;
        return {};
    }
    if (!S_ISCHR(st.st_mode)) {
        return ports_only ? refuse("is no serial or printer port")
                          : Status::failure("rdglsend: cannot open device '" + path +
                                            "': it is neither a device nor a file\n");
    }
    if (ports_only && !is_plotter_port(st.st_rdev)) {
        return refuse("is no serial or printer port");
    }
    return open_device_port(path, st.st_rdev, ports_only, port);
}

zmf::io::Status open_copy_file(Port& port) {
    zmf::io::Result<zmf::io::Descriptor> made = zmf::io::create_file(port.path);
    if (!made.ok()) {
        return zmf::io::Status::failure(cannot_open(port.path, made.message()));
    }
    port.other = std::move(made.value());
    return {};
}

zmf::io::Status set_up_serial(Port& port, const zmf::io::LineSettings& line) {
    if (!port.serial) {
        return zmf::io::Status::failure("rdglsend: '" + port.path + "' is no serial port\n");
    }
    zmf::io::Status set = port.serial->apply(line);
    return set.ok() ? set : zmf::io::Status::failure("rdglsend: " + set.message() + "\n");
}

void close_port(Port& port) {
    if (port.serial) {
        port.serial->close();
    }
    static_cast<void>(port.other.close());
    port = Port{};
}

void watch_signals() {
    zmf::io::watch_ending_signals(zmf::io::Interrupts::ask_to_stop);
}

}  // namespace zmf::send
