// Label characters as UTF-8 text.
#include "rdgl/jis_text.hpp"

#include <iconv.h>

namespace rdgl {

namespace {

const std::string kGeta = "\xE3\x80\x93";         // U+3013
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) {
        return kGeta;
    }
    static EucConverter converter;
    return converter.convert(jis);
}

std::string byte_to_utf8(uint16_t byte) {
    std::string out;
    if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(static_cast<char>(byte));
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        append_utf8(out, 0xFF61 + (byte - 0xA1));
    } else if (byte >= 0x80) {
        out = kReplacement;
    }
    return out;
}

}  // namespace rdgl
