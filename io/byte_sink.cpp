// Where bytes to be written go: a C stream or a string.
#include "io/byte_sink.hpp"

namespace zmf::io {

bool FileSink::write(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

}  // namespace zmf::io
