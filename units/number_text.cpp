// Numbers read from text by the caller's rules.
#include "units/number_text.hpp"

#include <algorithm>

namespace zmf::units {

namespace {

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one point among them, at least one digit, and no more on either side
// of the point than the rule allows.
bool written_plain(std::string_view text, const DecimalRule& rule) {
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto within = [](std::string_view digits, std::size_t most) {
        return most == 0 || digits.size() <= most;
    };
    return !(whole.empty() && fraction.empty()) && all_digits(whole) && all_digits(fraction) &&
           within(whole, rule.most_whole_digits) && within(fraction, rule.most_fraction_digits);
}

}  // namespace

bool written_as_whole(std::string_view text, bool minus, std::size_t most_digits) {
    std::string_view digits = text.substr(minus && !text.empty() && text[0] == '-' ? 1 : 0);
    return !digits.empty() && all_digits(digits) &&
           (most_digits == 0 || digits.size() <= most_digits);
}

std::optional<double> read_decimal(std::string_view text, const DecimalRule& rule) {
    if (rule.form == DecimalRule::Form::plain) {
        std::string_view digits = text;
        if (rule.sign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
            digits.remove_prefix(1);
            // The library's reading takes a minus sign but no plus sign.
            if (text[0] == '+') {
                text.remove_prefix(1);
            }
        }
        if (!written_plain(digits, rule)) {
            return std::nullopt;
        }
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool above = rule.above_lowest ? value > rule.lowest : value >= rule.lowest;
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !(above && value <= rule.highest)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zmf::units
