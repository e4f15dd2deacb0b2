// Whether an output name leads to the very file being read, so that opening it for writing
// would destroy the input.
#pragma once

#include <sys/stat.h>

#include <string>

namespace zmf::io {

// True when input is a regular file and name is that same file (a hard link, "./x" or an
// absolute path all count).
bool is_same_file(const struct stat& input, const std::string& name);

}  // namespace zmf::io
