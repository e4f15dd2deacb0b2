// Reading a decimal number into a double.
#include "numeric/decimal_double.hpp"

#include <charconv>
#include <limits>

#include "numeric/integers.hpp"

namespace zmf::numeric {

namespace {

constexpr bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number too large or too small for a double is too large: the decimal exponent of
// its leading digit is at least 0 (such a number is past 1.7e308, or below 4.9e-324).
bool beyond_the_largest(std::string_view number) {
    std::size_t i = 0;
    long leading = -1;  // the decimal exponent of the leading digit, before the exponent part
    bool found = false;
    while (i < number.size() && is_decimal_digit(number[i])) {
        if (found || number[i] != '0') {
            found = true;
            ++leading;
        }
        ++i;
    }
    if (!found && i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && number[i] == '0'; ++i) {
            --leading;
        }
    }
    std::size_t e = number.find_first_of("eE");
    long exponent = 0;
    bool negative = false;
    if (e != std::string_view::npos) {
        std::size_t j = e + 1;
        if (j < number.size() && (number[j] == '+' || number[j] == '-')) {
            negative = number[j] == '-';
            ++j;
        }
        // Saturated: any exponent of more than nine digits decides by its sign alone.
        for (; j < number.size() && exponent < 1000000000L; ++j) {
            exponent = exponent * 10 + (number[j] - '0');
        }
    }
    return leading + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

double decimal_double(std::string_view text) {
    text = text.substr(0, decimal_prefix_length(text));
    std::size_t i = 0;
    while (i < text.size() && !is_decimal_digit(text[i]) && text[i] != '.' && text[i] != '+' &&
           text[i] != '-') {
        ++i;  // the white space before the number
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view number = text.substr(i);
    if (number.empty()) {
        return 0.0;
    }
    double value = 0.0;
    std::from_chars_result read =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (read.ec == std::errc::result_out_of_range) {
        value = beyond_the_largest(number) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace zmf::numeric
