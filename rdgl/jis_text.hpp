// Label characters as UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

namespace rdgl {

// A JIS X 0208 code (row byte high) as UTF-8, through the C library's EUC-JP converter; a
// code that is no character gives the geta mark.
std::string jis_to_utf8(uint16_t jis);

// One label byte as UTF-8: ASCII as it is, 0xA1 to 0xDF as half-width katakana (the one-byte
// Shift_JIS range); other bytes, which the plotter's font holds but Unicode does not place,
// as a replacement mark.
std::string byte_to_utf8(uint16_t byte);

}  // namespace rdgl
