// Integer wrapping and field-value helpers shared by the whole converter.
//
// The plotter stream depends on exact integer behaviour: 16- and 32-bit values wrap modulo
// their width. These helpers give each of those rules one defined home, free of undefined
// behaviour for any input. The truncation of extended-precision values is in extended.hpp.
#pragma once

#include <cstdint>
#include <string_view>

namespace zmf::numeric {

// Low 16 bits of v, read as a signed value.
constexpr int16_t wrap16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
}

// Low 32 bits of v, read as a signed value.
constexpr int32_t wrap32(uint64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFu));
}

// Signed 32-bit sum and difference with two's complement wrapping.
constexpr int32_t add32(int32_t a, int32_t b) {
    return wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub32(int32_t a, int32_t b) {
    return wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The digits from p on, up to the first other character, formed modulo 2^32; p ends after them.
inline uint32_t leading_digits(const char*& p, const char* end) {
    uint32_t n = 0;
    for (; p != end; ++p) {
        auto digit = static_cast<uint32_t>(static_cast<unsigned char>(*p) - '0');
        if (digit > 9) {
            break;
        }
        n = n * 10u + digit;
    }
    return n;
}

// The field value rule for a field that does not start with a digit: leading white space, an
// optional sign, then as field_value.
int32_t field_value_after_blanks(std::string_view text);

// The field value rule: leading white space, an optional sign, decimal digits up to the first
// other character (none gives 0), formed modulo 2^32, low 16 bits as a signed value, widened.
// Nearly every field is plain digits: those are read here.
inline int32_t field_value(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p == end || static_cast<uint32_t>(static_cast<unsigned char>(*p) - '0') > 9u) {
        return field_value_after_blanks(text);
    }
    return wrap16(leading_digits(p, end));
}

// Number of leading characters of text that form a decimal floating-point number (white space,
// sign, digits, point, exponent), or 0 when no digit is found. Hex, "inf" and "nan" read as
// nothing.
std::size_t decimal_prefix_length(std::string_view text);

}  // namespace zmf::numeric
