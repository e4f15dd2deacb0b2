// Standard descriptors that a program was started without.
#include "io/standard_fds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmf::io {

// Goes through descriptors 0 to 2 in rising order, notes each that fstat cannot reach as closed,
// and puts /dev/null in its place.
ClosedStandardFds reopen_closed_standard_fds() {
    ClosedStandardFds closed;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0) {
            continue;
        }
        (fd == 0 ? closed.input : fd == 1 ? closed.output : closed.error) = true;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open takes the lowest free number, normally fd itself; only another number has to be
        // moved into place.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return closed;
}

}  // namespace zmf::io
