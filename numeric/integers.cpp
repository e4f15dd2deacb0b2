// Integer wrapping and field-value helpers shared by the whole converter.
#include "numeric/integers.hpp"

namespace zmf::numeric {

namespace {

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Called by field_value when the text is empty or its first character is not a digit; empty or
// all-blank text ends with n = 0.
int32_t field_value_after_blanks(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && is_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Blanks are skipped only before the sign, so "- 5" stops at the space and gives 0.
    uint32_t n = leading_digits(p, end);
    if (negative) {
        // Negated modulo 2^32 before the cut to 16 bits: "-40000" becomes 4294927296, whose low 16
        // bits read as 25536.
        n = 0u - n;
    }
    return wrap16(n);
}

std::size_t decimal_prefix_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point count, so "5." and ".5" are numbers, while "." or a lone
    // sign gives 0, dropping the blanks already passed.
    if (digits == 0) {
        return 0;
    }
    // An exponent counts only when at least one digit follows its optional sign.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and leaves i alone until a digit is seen: "1e+" has length 1, "1e+5"
        // has length 4.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

}  // namespace zmf::numeric
