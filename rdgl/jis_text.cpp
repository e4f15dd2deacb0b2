// Label characters as UTF-8 text.
#include "rdgl/jis_text.hpp"

#include <iconv.h>

namespace zmf::rdgl {

namespace {

const std::string kGeta = "\xE3\x80\x93";         // U+3013
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Handles code points up to U+FFFF, in one to three bytes; there is no four-byte branch. The one
// caller passes the half-width katakana, which take three.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One converter for the whole run.
class EucConverter {
  public:
    EucConverter() : cd_(iconv_open("UTF-8", "EUC-JP")) {}
    ~EucConverter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    EucConverter(const EucConverter&) = delete;
    EucConverter& operator=(const EucConverter&) = delete;

    // Setting the top bit of both JIS bytes gives the EUC-JP form: 0x2422 becomes A4 A2, which
    // iconv turns into E3 81 82 (U+3042). A converter that could not be opened, or a code it
    // rejects, gives the geta mark, so the caller gets text in either case.
    std::string convert(uint16_t jis) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            return kGeta;
        }
        char in[2] = {static_cast<char>((jis >> 8) | 0x80), static_cast<char>((jis & 0xFF) | 0x80)};
        char out[8];
        char* in_ptr = in;
        char* out_ptr = out;
        std::size_t in_left = sizeof in;
        std::size_t out_left = sizeof out;
        // Puts the descriptor back in its initial state, so that nothing from an earlier, possibly
        // failed, conversion carries over into this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return kGeta;
        }
        return std::string(out, static_cast<std::size_t>(out_ptr - out));
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::string jis_to_utf8(uint16_t jis) {
    unsigned hi = jis >> 8;
    unsigned lo = jis & 0xFF;
    // Both bytes must lie in the 94 by 94 grid, 0x21 to 0x7E. Beyond it, setting the top bits
    // could make a different code look valid: 0xA4 and 0x24 would give the same byte.
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) {
        return kGeta;
    }
    // Opened at the first code within the grid and kept for later calls, which share its one
    // descriptor.
    static EucConverter converter;
    return converter.convert(jis);
}

// Control bytes below 0x20 and 0x7F give an empty string, so a caller must expect no character at
// all.
std::string byte_to_utf8(uint16_t byte) {
    std::string out;
    if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(static_cast<char>(byte));
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        // The katakana lie in the same order in both codes, so an offset is enough: 0xB1 is 0x10
        // past 0xA1 and becomes U+FF71.
        append_utf8(out, 0xFF61 + (byte - 0xA1));
    } else if (byte >= 0x80) {
        out = kReplacement;
    }
    return out;
}

std::size_t utf8_character_length(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return 0;
    }
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xe  ? 3
                         : (lead >> 3) == 0x1e ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    if (length == 1) {
        return 1;
    }
    // The shift leaves just the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t code = lead & (0x7fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto follow = static_cast<unsigned char>(text[at + k]);
        if ((follow & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (follow & 0x3fu);
    }
    // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return 0;
    }
    return length;
}

}  // namespace zmf::rdgl
