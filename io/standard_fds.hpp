// Standard descriptors that a program was started without.
#pragma once

namespace zmf {

// A closed standard descriptor (0, 1 or 2) would be taken by the next file opened, and the
// program would then read or write that file as its standard stream. Each closed one is
// opened on /dev/null instead. Returns true when the standard input was closed.
bool reopen_closed_standard_fds();

}  // namespace zmf
