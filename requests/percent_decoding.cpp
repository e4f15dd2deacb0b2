// %XX escapes decoded.
#include "requests/percent_decoding.hpp"

namespace zmf::requests {

namespace {

// Decodes text in one pass from left to right, with hex_digit giving a digit's value or -1, and
// never scans its own output again, so "%2541" becomes "%41".
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> percent_decoded(std::string_view text, PercentRules rules) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && rules.plus_is_blank) {
            out.push_back(' ');
            continue;
        }
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A position past the end counts as a bad digit, so "%4" at the end of the text is
        // refused.
        int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, the "/". A path refuses it only in this escaped form.
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0' || (rules.path && decoded == '/')) {
            return std::nullopt;
        }
        out.push_back(decoded);
        // The loop's own step passes the third character of the escape.
        i += 2;
    }
    return out;
}

}  // namespace zmf::requests
