// The digits of decimal numbers, written by fixed rules, never through a stream's state or
// the locale: "%d" of a 32-bit value, two four-digit numbers at once, four at once with SSE2,
// and a number formatted once for text that repeats it.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zmf::numeric {

// The longest "%d" of a 32-bit value: a sign and ten digits.
inline constexpr std::ptrdiff_t kLongestDecimal = 11;

// Writes v as "%d" prints it at p, which has room for kLongestDecimal bytes; returns the
// end. Coordinates have up to five digits: those go straight in, two at a time from a table.
[[gnu::always_inline]] inline char* put_decimal(char* p, int32_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // One two-byte load and store.
    auto put_two = [](char* at, uint32_t two_digits) {
        std::memcpy(at, kPairs + 2 * two_digits, 2);
    };
    uint32_t u = static_cast<uint32_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0u - u;
    }
    // Four digits first, the most common length of a coordinate, then the shorter ones.
    if (u < 10000) {
        if (u >= 1000) {
            put_two(p, u / 100);
            put_two(p + 2, u % 100);
            return p + 4;
        }
        if (u >= 100) {
            *p = static_cast<char>('0' + u / 100);
            put_two(p + 1, u % 100);
            return p + 3;
        }
        if (u >= 10) {
            put_two(p, u);
            return p + 2;
        }
        *p = static_cast<char>('0' + u);
        return p + 1;
    }
    if (u >= 100000) {
        return std::to_chars(p, p + 10, u).ptr;
    }
    *p = static_cast<char>('0' + u / 10000);
    put_two(p + 1, u / 100 % 100);
    put_two(p + 3, u % 100);
    return p + 5;
}

// True for a number of four digits, the most common length of a coordinate.
constexpr bool is_four_digit(int32_t v) {
    return static_cast<uint32_t>(v) - 1000u < 9000u;
}

// The digits of two four-digit numbers, a's then b's, as the bytes of one word stored
// little-endian: both numbers are cut into digits at once, each in its own half of the word
// and then in its own 16-bit lane, with no carry crossing from one into the next.
[[gnu::always_inline]] inline uint64_t four_digit_pair(int32_t a, int32_t b) {
    static_assert(std::endian::native == std::endian::little,
                  "the digits are laid out for a little-endian store");
    uint64_t w = static_cast<uint32_t>(a) | uint64_t{static_cast<uint32_t>(b)} << 32;
    // n / 100 is (n × 5243) >> 19 for every n below 43699.
    uint64_t hundreds = ((w * 5243) >> 19) & 0x00001FFF00001FFFull;
    // Four lanes of 16 bits: a / 100, a % 100, b / 100, b % 100.
    uint64_t two_digits = hundreds | (w - hundreds * 100) << 16;
    // n / 10 is (n × 103) >> 10 for every n below 100.
    uint64_t tens = ((two_digits * 103) >> 10) & 0x000F000F000F000Full;
    uint64_t digits = tens | (two_digits - tens * 10) << 8;
    return digits + 0x3030303030303030ull;
}

#if defined(__SSE2__)
// The digits of the four numbers in the 32-bit lanes of n, each from 1000 to 9999, as the 16
// bytes of digits: four for each number in turn. False when any of them has another length.
// The four are cut at once, each in 16-bit lanes.
[[gnu::always_inline]] inline bool four_digit_lanes(__m128i n, __m128i& digits) {
    __m128i in_range = _mm_and_si128(_mm_cmpgt_epi32(n, _mm_set1_epi32(999)),
                                     _mm_cmplt_epi32(n, _mm_set1_epi32(10000)));
    if (_mm_movemask_epi8(in_range) != 0xFFFF) {
        return false;
    }
    __m128i n16 = _mm_packs_epi32(n, n);
    // n / 100 is (n × 5243) >> 19 for every n below 43699.
    __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(n16, _mm_set1_epi16(5243)), 3);
    __m128i rest = _mm_sub_epi16(n16, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
    // Eight lanes: n0 / 100, n0 % 100, n1 / 100, ...
    __m128i two_digits = _mm_unpacklo_epi16(hundreds, rest);
    // m / 10 is (m × 6554) >> 16 for every m below 100.
    __m128i tens = _mm_mulhi_epu16(two_digits, _mm_set1_epi16(6554));
    __m128i ones = _mm_sub_epi16(two_digits, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    digits = _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
    return true;
}
#endif

// The digits of four numbers, each from 1000 to 9999, as 16 bytes at digits: four for each
// number in turn. False, with nothing written, when any of them has another length. With
// SSE2 (every x86-64 processor) the four are cut at once.
[[gnu::always_inline]] inline bool four_digit_quad(const int32_t* v, char* digits) {
#if defined(__SSE2__)
    // Loaded as two halves: the numbers were just stored two at a time, and a load that
    // spans two stores waits for both to land.
    __m128i n = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 2)));
    __m128i cut;
    if (!four_digit_lanes(n, cut)) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), cut);
    return true;
#else
    if (!(is_four_digit(v[0]) && is_four_digit(v[1]) && is_four_digit(v[2]) &&
          is_four_digit(v[3]))) {
        return false;
    }
    uint64_t first = four_digit_pair(v[0], v[1]);
    uint64_t second = four_digit_pair(v[2], v[3]);
    std::memcpy(digits, &first, 8);
    std::memcpy(digits + 8, &second, 8);
    return true;
#endif
}

// Writes "x,y" at p, which has room for 2 * kLongestDecimal + 1 bytes; returns the end.
[[gnu::always_inline]] inline char* put_decimal_pair(char* p, int32_t x, int32_t y) {
    if (is_four_digit(x) && is_four_digit(y)) {
        uint64_t digits = four_digit_pair(x, y);
        auto first = static_cast<uint32_t>(digits);
        auto second = static_cast<uint32_t>(digits >> 32);
        std::memcpy(p, &first, 4);
        p[4] = ',';
        std::memcpy(p + 5, &second, 4);
        return p + 9;
    }
    p = put_decimal(p, x);
    *p++ = ',';
    return put_decimal(p, y);
}

// A number formatted once, for an instruction that repeats it.
class DecimalText {
  public:
    // copy_to writes this many bytes, whatever the number's length.
    static constexpr std::size_t kCopySize = 16;

    explicit DecimalText(int32_t v)
        : size_(static_cast<std::size_t>(put_decimal(text_.data(), v) - text_.data())) {}
    // Puts the number at p, which has room for kCopySize bytes, in one fixed-size copy;
    // returns the end of the number. The bytes after it are for the caller to overwrite.
    char* copy_to(char* p) const {
        std::memcpy(p, text_.data(), kCopySize);
        return p + size_;
    }

  private:
    std::array<char, kCopySize> text_{};
    std::size_t size_;
};

}  // namespace zmf::numeric
