// Numbers read from text (an option's value, a setting, a plotter's answer, a part of a
// request's path) by rules the caller gives: which ways of writing the number are taken, and
// the range its value must lie in. The whole text is the number, or it is refused; what a
// refusal says stays the caller's.
#pragma once

#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace zmf::units {

// A whole number: decimal digits, after a minus sign where minus is set; no plus sign, blank,
// point or other base.
template <typename Int>
struct WholeRule {
    Int lowest = std::numeric_limits<Int>::min();
    Int highest = std::numeric_limits<Int>::max();
    bool minus = false;           // "-12" is read (and "-0", as 0)
    std::size_t most_digits = 0;  // at most this many digits; 0 for any number of them
};

// Whether text is written as the rule takes a whole number: digits, a minus sign before them
// where it is taken, and no more digits than it allows.
bool written_as_whole(std::string_view text, bool minus, std::size_t most_digits);

// The value of text by the rule, or none where the text is written otherwise, is too large for
// Int, or lies outside the range.
template <typename Int>
std::optional<Int> read_whole(std::string_view text, const WholeRule<Int>& rule) {
    if (!written_as_whole(text, rule.minus, rule.most_digits)) {
        return std::nullopt;
    }
    Int value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < rule.lowest ||
        value > rule.highest) {
        return std::nullopt;
    }
    return value;
}

// A number with a fraction.
struct DecimalRule {
    enum class Form {
        // Digits with at most one point among them ("0.5", ".5", "5."): no exponent, and no
        // sign unless the rule takes one.
        plain,
        // As the C++ library reads a double: a minus sign, a point, an exponent ("1e3"), and
        // the words "inf" and "nan"; no plus sign, blank or hexadecimal.
        library,
    };
    Form form = Form::plain;
    double lowest = 0;
    double highest = 0;
    bool above_lowest = false;  // lowest itself is refused: the value lies above it
    // In the plain form, at most this many digits before and after the point; 0 for any.
    std::size_t most_whole_digits = 0;
    std::size_t most_fraction_digits = 0;
    // In the plain form, a sign may stand before the digits ("-2.5", "+3").
    bool sign = false;
};

// The value of text by the rule, or none where it is written otherwise, lies beyond a
// double's range, or outside the rule's (a NaN lies outside every range).
std::optional<double> read_decimal(std::string_view text, const DecimalRule& rule);

}  // namespace zmf::units
