// Job options to converter settings, as the queue and as the station read them.
#include "requests/job_options.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "driver/options.hpp"
#include "units/number_text.hpp"

namespace zmf::requests {

namespace {

struct ValueOption {
    std::string_view name;
    std::string_view flag;
};

// Options whose value the converter reads itself, in the order they are given to it.
constexpr ValueOption kValueOptions[] = {
    {"pens", "-C"},     {"pen-width", "-W"}, {"x-offset", "-X"},
    {"y-offset", "-Y"}, {"pen-speed", "-V"}, {"magnification", "-M"},
};

std::optional<bool> yes_or_no(const std::string& value) {
    if (value == "yes" || value == "true" || value == "on") {
        return true;
    }
    if (value == "no" || value == "false" || value == "off") {
        return false;
    }
    return std::nullopt;
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The job options' numbers: whole numbers of at most six digits, with a minus sign where
// they have one; and widths of pens in millimetres, digits with at most one point among them
// (two before it, six after) and no sign or exponent, above 0 and at most 10.
constexpr zmf::units::WholeRule<long> kOffset{-32768, 32767, true, 6};
constexpr zmf::units::WholeRule<long> kAboveZero{1, 32767, true, 6};
constexpr long kWidestPenMm = 10;
constexpr zmf::units::DecimalRule kPenWidth{
    zmf::units::DecimalRule::Form::plain, 0, kWidestPenMm, true, 2, 6};

using Kind = AllowedValues::Kind;

// What the option takes where its value is wrong, or nothing when the value is good.
std::optional<AllowedValues> wrong_value(std::string_view name, const std::string& value) {
    if (name == "pens") {
        if (value.empty() || value.size() > 8 || !all_digits(value)) {
            return AllowedValues{Kind::pen_digits, 1, 8, {}};
        }
    } else if (name == "pen-width") {
        if (!zmf::units::read_decimal(value, kPenWidth)) {
            return AllowedValues{Kind::millimetres, 0, kWidestPenMm, {}};
        }
    } else if (name == "x-offset" || name == "y-offset") {
        if (!zmf::units::read_whole(value, kOffset)) {
            return AllowedValues{Kind::whole_number, kOffset.lowest, kOffset.highest, {}};
        }
    } else if (name == "pen-speed" || name == "magnification") {
        if (!zmf::units::read_whole(value, kAboveZero)) {
            return AllowedValues{Kind::whole_number, kAboveZero.lowest, kAboveZero.highest, {}};
        }
    } else if (name == "fill") {
        // "colors" is taken too, as the print queue takes it.
        if (value != "colours" && value != "colors" && value != "none") {
            return AllowedValues{Kind::choices, 0, 0, {"colours", "none"}};
        }
    } else if (name == "fill-white" || name == "optimise") {
        if (!yes_or_no(value)) {
            return AllowedValues{Kind::choices, 0, 0, {"yes", "no"}};
        }
    }
    return std::nullopt;
}

}  // namespace

ConverterOptions converter_options(const OptionLookup& lookup) {
    ConverterOptions result;
    for (const ValueOption& option : kValueOptions) {
        if (std::optional<std::string> value = lookup(option.name)) {
            result.arguments.push_back(std::string(option.flag) + *value);
        }
    }
    if (std::optional<std::string> fill = lookup("fill")) {
        if (*fill == "none") {
            result.arguments.emplace_back("-NF");
        } else if (*fill != "colours" && *fill != "colors") {
            result.error = "fill=" + *fill + ": the choices are colours and none";
            return result;
        }
    }
    if (std::optional<std::string> white = lookup("fill-white")) {
        std::optional<bool> on = yes_or_no(*white);
        if (!on) {
            result.error = "fill-white=" + *white + ": the choices are yes and no";
            return result;
        }
        if (*on) {
            result.arguments.emplace_back("-FW");
        }
    }
    if (std::optional<std::string> optimise = lookup("optimise")) {
        std::optional<bool> on = yes_or_no(*optimise);
        if (!on) {
            result.error = "optimise=" + *optimise + ": the choices are yes and no";
            return result;
        }
        result.optimise = *on;
    }
    // Each of the arguments is one the converter knows.
    for (const std::string& argument : result.arguments) {
        static_cast<void>(apply_option(argument, result.settings));
    }
    return result;
}

std::string fault_message(const OptionFault& fault) {
    const AllowedValues& a = fault.allowed;
    std::string named = fault.option + "=" + fault.value + ": ";
    switch (a.kind) {
        case Kind::no_such_option:
            return fault.option + ": no such job option";
        case Kind::given_twice:
            return fault.option + ": given twice";
        case Kind::pen_digits:
            return named + "one to eight pen digits";
        case Kind::millimetres:
            return named + "a width in millimetres above " + std::to_string(a.low) +
                   " and at most " + std::to_string(a.high);
        case Kind::whole_number:
            return named + "a whole number from " + std::to_string(a.low) + " to " +
                   std::to_string(a.high);
        case Kind::choices:
            break;
    }
    std::string choices;
    for (std::size_t i = 0; i < a.choices.size(); ++i) {
        choices += (i == 0 ? "" : i + 1 == a.choices.size() ? " and " : ", ") + a.choices[i];
    }
    return named + "the choices are " + choices;
}

CheckedJobOptions check_job_options(
    const std::vector<std::pair<std::string, std::string>>& options) {
    CheckedJobOptions checked;
    std::map<std::string, std::string, std::less<>> by_name;
    for (const auto& [name, value] : options) {
        if (std::find(std::begin(kJobOptionNames), std::end(kJobOptionNames), name) ==
            std::end(kJobOptionNames)) {
            checked.faults.push_back({name, value, {Kind::no_such_option, 0, 0, {}}});
        } else if (!by_name.emplace(name, value).second) {
            checked.faults.push_back({name, value, {Kind::given_twice, 0, 0, {}}});
        } else if (std::optional<AllowedValues> allowed = wrong_value(name, value)) {
            checked.faults.push_back({name, value, std::move(*allowed)});
        }
    }
    for (const OptionFault& fault : checked.faults) {
        checked.error += (checked.error.empty() ? "" : "; ") + fault_message(fault);
    }
    if (!checked.faults.empty()) {
        return checked;
    }
    ConverterOptions mapped =
        converter_options([&](std::string_view name) -> std::optional<std::string> {
            auto it = by_name.find(name);
            return it == by_name.end() ? std::nullopt : std::optional(it->second);
        });
    // Every value the mapping could refuse was checked above.
    checked.given = options;
    checked.settings = mapped.settings;
    checked.optimise = mapped.optimise;
    return checked;
}

}  // namespace zmf::requests
