// Standard descriptors that a program was started without.
#pragma once

namespace zmf::io {

struct ClosedStandardFds {
    bool input = false;
    bool output = false;
    bool error = false;
};

// A closed standard descriptor (0, 1 or 2) would be taken by the next file opened, and the
// program would then read or write that file as its standard stream. Each closed one is
// opened on /dev/null instead: the input for reading, the output and the error stream for
// writing. Returns which were closed, so that a program can refuse to use them.
ClosedStandardFds reopen_closed_standard_fds();

}  // namespace zmf::io
