// Where temporary files go that belong beside no other file.
#pragma once

#include <string>

namespace zmf::io {

// The folder that TMPDIR names, or /tmp.
std::string temporary_folder();

}  // namespace zmf::io
