// Where temporary files go that belong beside no other file.
#include "io/temporary_folder.hpp"

#include <cstdlib>

namespace zmf::io {

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace zmf::io
