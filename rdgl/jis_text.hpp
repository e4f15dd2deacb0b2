// Label characters as UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zmf::rdgl {

// A JIS X 0208 code (row byte high) as UTF-8, through the C library's EUC-JP converter; a
// code that is no character gives the geta mark.
std::string jis_to_utf8(uint16_t jis);

// One label byte as UTF-8: ASCII as it is, 0xA1 to 0xDF as half-width katakana (the one-byte
// Shift_JIS range); other bytes, which the plotter's font holds but Unicode does not place,
// as a replacement mark.
std::string byte_to_utf8(uint16_t byte);

// The length of the well-formed UTF-8 character that begins at `at` (1 to 4), or 0 where
// none does: a stray continuation byte, a cut sequence, an overlong form, a surrogate or a
// code beyond Unicode.
std::size_t utf8_character_length(std::string_view text, std::size_t at);

}  // namespace zmf::rdgl
