// Standard descriptors that a program was started without.
#include "io/standard_fds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmf {

bool reopen_closed_standard_fds() {
    bool stdin_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0) {
            continue;
        }
        if (fd == 0) {
            stdin_closed = true;
        }
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return stdin_closed;
}

}  // namespace zmf
