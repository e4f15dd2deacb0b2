// The station's state folder.
#include "station/state_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zmf::station {

namespace {

namespace fs = std::filesystem;

// Claims a folder for one station by checking it, closing it to others and locking a file in it.
// StateFolder::take judges owner and mode before it changes or writes anything in an existing
// folder, and writes its process number only once the lock is won. The StateFolder it returns owns
// the lock's descriptor, and closing that descriptor in the destructor gives the lock up.
std::string failed_on(const std::string& what, const std::string& path, int error) {
    return what + " '" + path + "': " + std::strerror(error);
}

// The process written in a lock file by the station that holds it, or 0.
long holder_of(int fd) {
    // The buffer is zeroed and one byte is left unread, so strtol finds an end: "4242\n" gives
    // 4242. An empty file, as when the holder has not written its number yet, gives 0.
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

zmf::io::Result<StateFolder> StateFolder::take(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);  // 0700 under the station's umask
    if (ec) {
        return zmf::io::Status::failure("cannot make the state folder '" + path +
                                        "': " + ec.message());
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return zmf::io::Status::failure(failed_on("cannot use the state folder", path, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return zmf::io::Status::failure("the state folder '" + path + "' is no folder");
    }
    if (st.st_uid != geteuid()) {
        return zmf::io::Status::failure(
            "the state folder '" + path + "' belongs to another user (uid " +
                std::to_string(st.st_uid) +
                "); the station keeps its jobs only in a folder of its own "
                "user",
            zmf::io::Fault::refused);
    }
    // Write access is refused, not just taken away, since a chmod would leave in place what others
    // had already put there. A folder of mode 0770 stops here; one of 0755 goes on and becomes
    // 0700.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return zmf::io::Status::failure(
            "others may write in the state folder '" + path +
                "'; make it the station's alone (chmod 700) or name another with --state",
            zmf::io::Fault::refused);
    }
    // The drawings and the database are no one else's to read.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return zmf::io::Status::failure(
            failed_on("cannot close the state folder to others", path, errno));
    }
    for (const char* name : {"station.db", "station.db-wal", "station.db-shm"}) {
        std::string file = path + "/" + name;
        // lstat keeps a symbolic link from being followed to a file elsewhere, and a file that
        // does not exist yet is passed over.
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
            chmod(file.c_str(), 0600);
        }
    }
    std::string lock_path = path + "/lock";
    // Without O_CLOEXEC a program started by the station would inherit the descriptor and could
    // hold the lock after the station ended. There is no O_TRUNC, so a second station can still
    // read the holder's number.
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return zmf::io::Status::failure(failed_on("cannot open the lock file", lock_path, errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because reading the holder and closing the file may change errno.
        int reason = errno;
        long holder = holder_of(fd);
        close(fd);
        if (reason != EWOULDBLOCK) {
            return zmf::io::Status::failure(
                failed_on("cannot lock the state folder", path, reason));
        }
        return zmf::io::Status::failure(
            "another station" +
                (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                " uses the state folder '" + path +
                "'; stop it first, or name another folder with --state",
            zmf::io::Fault::busy);
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        int reason = errno;
        close(fd);
        return zmf::io::Status::failure(failed_on("cannot write the lock file", lock_path, reason));
    }
    return StateFolder(fd);
}

StateFolder::~StateFolder() {
    // A folder that was moved from holds -1 and closes nothing, so the lock stays with the one it
    // was moved to.
    if (lock_ >= 0) {
        close(lock_);
    }
}

}  // namespace zmf::station
