// Shift_JIS to JIS X 0208 code conversion.
#include "translator/sjis.hpp"

namespace zmf::translator {

// Folds each valid lead byte into two rows, the trail byte choosing which; rows start at 0x21, so
// 0 can only mean an invalid pair.
uint16_t sjis_to_jis(uint16_t code) {
    unsigned hi = code >> 8;
    unsigned lo = code & 0xFFu;
    bool hi_valid = (hi >= 0x81 && hi <= 0x9F) || (hi >= 0xE0 && hi <= 0xEF);
    bool lo_valid = (lo >= 0x40 && lo <= 0x7E) || (lo >= 0x80 && lo <= 0xFC);
    if (!hi_valid || !lo_valid) {
        return 0;
    }
    unsigned row = 0;
    unsigned cell = 0;
    if (lo >= 0x9F) {
        row = hi <= 0x9F ? 2 * hi - 0xE0 : 2 * hi - 0x160;
        cell = lo - 0x7E;
    } else {
        row = hi <= 0x9F ? 2 * hi - 0xE1 : 2 * hi - 0x161;
        // Trail bytes skip 0x7F, so from 0x80 one more is subtracted: 0x7E gives 0x5F, 0x80 gives
        // 0x60.
        cell = lo <= 0x7E ? lo - 0x1F : lo - 0x20;
    }
    return static_cast<uint16_t>(row * 256 + cell);
}

}  // namespace zmf::translator
