// A station job's options.
#include "station/job_options.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "cups/job_options.hpp"

namespace rdgl::station {

namespace {

// Empty text passes, since there is no character to fail. Callers that need at least one digit
// test for emptiness themselves.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One leading minus is allowed, a plus is not. At most six digits get through, leading zeros
// counted, so the value always fits a long and the range test decides: "-32769" is parsed and then
// refused for an offset, while "0000001" already fails on its seven digits.
bool whole_number(std::string_view text, long low, long high) {
    std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
    if (digits.empty() || digits.size() > 6 || !all_digits(digits)) {
        return false;
    }
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value >= low && value <= high;
}

// Digits with at most one point among them, and at least one digit: no sign, no exponent.
bool millimetres(std::string_view text) {
    // Without a point, find gives npos and the whole text becomes the whole part. A second point
    // stays in the fraction and fails the digit test: "1.2.3" splits into "1" and "2.3".
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction) ||
        whole.size() > 2 || fraction.size() > 6) {
        return false;
    }
    double mm = 0;
    // The missing side is filled with a zero, so ".5" is read as 0.5 and "5." as 5.0. A lone "."
    // was refused above.
    std::string number = std::string(whole.empty() ? "0" : whole) + "." +
                         std::string(fraction.empty() ? "0" : fraction);
    std::from_chars(number.data(), number.data() + number.size(), mm);
    // The lower bound is open and the upper one closed: "0.0" is refused, "10" is good and
    // "10.000001" is too wide.
    return mm > 0 && mm <= 10;
}

// Why a value is wrong, or nothing when it is good.
std::optional<std::string> wrong_value(std::string_view name, std::string_view value) {
    if (name == "pens") {
        if (value.empty() || value.size() > 8 || !all_digits(value)) {
            return "one to eight pen digits";
        }
    } else if (name == "pen-width") {
        if (!millimetres(value)) {
            return "a width in millimetres above 0 and at most 10";
        }
    } else if (name == "x-offset" || name == "y-offset") {
        if (!whole_number(value, -32768, 32767)) {
            return "a whole number from -32768 to 32767";
        }
    } else if (name == "pen-speed" || name == "magnification") {
        if (!whole_number(value, 1, 32767)) {
            return "a whole number from 1 to 32767";
        }
    }
    // fill and fill-white are checked by the print queue's own mapping.
    return std::nullopt;
}

}  // namespace

CheckedJobOptions check_job_options(
    const std::vector<std::pair<std::string, std::string>>& options) {
    CheckedJobOptions checked;
    std::map<std::string, std::string, std::less<>> by_name;
    for (const auto& [name, value] : options) {
        if (std::find(std::begin(kJobOptionNames), std::end(kJobOptionNames), name) ==
            std::end(kJobOptionNames)) {
            checked.error = name + ": no such job option";
            return checked;
        }
        // emplace keeps the first value and reports false when the name is already there, which is
        // how a repeated option is found.
        if (!by_name.emplace(name, value).second) {
            checked.error = name + ": given twice";
            return checked;
        }
        if (std::optional<std::string> why = wrong_value(name, value)) {
            checked.error = name + "=" + value + ": " + *why;
            return checked;
        }
    }
    // The mapping asks for each option by name through this callback, and nullopt tells it that
    // the job did not give one. It can still refuse a value that wrong_value let through, such as
    // a fill colour.
    zmf::cups::ConverterOptions mapped =
        zmf::cups::converter_options([&](std::string_view name) -> std::optional<std::string> {
            auto it = by_name.find(name);
            return it == by_name.end() ? std::nullopt : std::optional(it->second);
        });
    if (!mapped.error.empty()) {
        checked.error = mapped.error;
        return checked;
    }
    // Filled only once every check has passed. Each earlier return leaves the list empty and the
    // settings at their defaults, with only the error set.
    checked.given = options;
    checked.settings = mapped.settings;
    return checked;
}

}  // namespace rdgl::station
