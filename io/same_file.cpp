// Whether an output name leads to the very file being read.
#include "io/same_file.hpp"

namespace zmf::io {

bool is_same_file(const struct stat& input, const std::string& name) {
    struct stat st {};
    return S_ISREG(input.st_mode) && stat(name.c_str(), &st) == 0 && st.st_dev == input.st_dev &&
           st.st_ino == input.st_ino;
}

}  // namespace zmf::io
