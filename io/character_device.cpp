// Opening a character device.
#include "io/character_device.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zmf::io {

namespace {

// A port a plotter may hang on: a terminal line or a printer port (lp, usb/lp).
bool is_port(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    return isatty(fd) == 1 || is_printer_port(st.st_rdev);
}

Status failure_to_open(int error) {
    Fault fault = error == EBUSY ? Fault::busy : error == ENOENT ? Fault::missing : Fault::failed;
    return Status::failure(std::strerror(error), fault);
}

}  // namespace

bool is_printer_port(dev_t device) {
    return major(device) == 6 || (major(device) == 180 && minor(device) < 16);
}

Result<Descriptor> open_character_device(const std::string& path, DeviceAccess access) {
    // O_NONBLOCK for the open only: a serial port without carrier would hold it.
    constexpr int kOpenFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    if (access == DeviceAccess::read_write_or_write_only) {
        fd = open(path.c_str(), O_RDWR | kOpenFlags);
    }
    if (fd < 0 && (access == DeviceAccess::write_only || errno != ENOENT)) {
        fd = open(path.c_str(), O_WRONLY | kOpenFlags);
    }
    if (fd < 0) {
        return failure_to_open(errno);
    }
    Descriptor opened(fd);
    if (is_port(fd) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return failure_to_open(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return opened;
}

std::string port_holder(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "";
    }
    // Lines as "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the holder's process, then
    // the file system's device in hex and the inode.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") {
            continue;
        }
        unsigned int dev_major = 0, dev_minor = 0;
        uintmax_t inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%ju", &dev_major, &dev_minor, &inode) != 3 ||
            dev_major != major(st.st_dev) || dev_minor != minor(st.st_dev) || inode != st.st_ino) {
            continue;
        }
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
        return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
    }
    return "";
}

}  // namespace zmf::io
