// Shift_JIS to JIS X 0208 code conversion.
#pragma once

#include <cstdint>

namespace zmf::translator {

// The JIS X 0208 code (row byte high) of a Shift_JIS pair (first byte high), or 0 when the
// pair is not a valid Shift_JIS character.
uint16_t sjis_to_jis(uint16_t code);

// The JIS geta mark, sent in place of a pair that is no valid character.
inline constexpr uint16_t kGetaMark = 0x222E;

}  // namespace zmf::translator
