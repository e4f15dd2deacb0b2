// Job options to converter settings, as the queue and as the station read them.
#include "requests/job_options.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "driver/options.hpp"
#include "units/number_text.hpp"

namespace zmf::requests {

namespace {

struct NamedValueOption {
    std::string_view name;
    zmf::driver::ValueOption sets;
};

// Options whose value the converter reads by the rules of its own option (-C, -W, -X, -Y,
// -V, -M), in the order the queue reads them.
constexpr NamedValueOption kValueOptions[] = {
    {"pens", zmf::driver::ValueOption::pens},
    {"pen-width", zmf::driver::ValueOption::pen_width},
    {"x-offset", zmf::driver::ValueOption::x_offset},
    {"y-offset", zmf::driver::ValueOption::y_offset},
    {"pen-speed", zmf::driver::ValueOption::pen_speed},
    {"magnification", zmf::driver::ValueOption::magnification},
};

// Options that take one of a few words, in the order the queue reads them, with their
// choices as the queue names them.
struct ChoiceOption {
    std::string_view name;
    std::string_view choices;
};
constexpr ChoiceOption kChoiceOptions[] = {
    {"fill", "colours and none"},
    {"fill-white", "yes and no"},
    {"optimise", "yes and no"},
};

// Spelling is matched exactly, so "Yes" gives nullopt. Callers report that as an error and do not
// take it for a no.
std::optional<bool> yes_or_no(const std::string& value) {
    if (value == "yes" || value == "true" || value == "on") {
        return true;
    }
    if (value == "no" || value == "false" || value == "off") {
        return false;
    }
    return std::nullopt;
}

// What a choice's value turns on or off: fill colours (or "colors", as the print queue takes
// it) or none; fill-white and optimise yes or no. Nothing for a value that is none of them.
std::optional<bool> chosen(std::string_view name, const std::string& value) {
    if (name == "fill") {
        if (value == "colours" || value == "colors") {
            return true;
        }
        if (value == "none") {
            return false;
        }
        return std::nullopt;
    }
    return yes_or_no(value);
}

// Sets what a choice sets: fill none is the converter's -NF, fill-white yes its -FW (the
// other values leave the converter's defaults, which they are).
void set_choice(std::string_view name, bool on, ConverterOptions& into) {
    if (name == "fill") {
        into.settings.fill_enabled = on;
    } else if (name == "fill-white") {
        into.settings.fill_white = on;
    } else if (name == "optimise") {
        into.optimise = on;
    }
}

// Sets what a job option sets where its value is one the option takes.
void set_job_option(std::string_view name, const std::string& value, ConverterOptions& into) {
    for (const NamedValueOption& option : kValueOptions) {
        if (option.name == name) {
            zmf::driver::apply_value(option.sets, value, into.settings);
            return;
        }
    }
    if (std::optional<bool> on = chosen(name, value)) {
        set_choice(name, *on, into);
    }
}

// True for empty text as well, so a caller that needs a digit tests for emptiness itself.
// millimetres relies on this for ".5", whose whole part is empty.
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
        if (!chosen(name, value)) {
            return AllowedValues{Kind::choices, 0, 0, {"colours", "none"}};
        }
    } else if (name == "fill-white" || name == "optimise") {
        if (!chosen(name, value)) {
            return AllowedValues{Kind::choices, 0, 0, {"yes", "no"}};
        }
    }
    return std::nullopt;
}

}  // namespace

zmf::io::Result<ConverterOptions> converter_options(const OptionLookup& lookup) {
    ConverterOptions result;
    for (const NamedValueOption& option : kValueOptions) {
        if (std::optional<std::string> value = lookup(option.name)) {
            zmf::driver::apply_value(option.sets, *value, result.settings);
        }
    }
    for (const ChoiceOption& option : kChoiceOptions) {
        if (std::optional<std::string> value = lookup(option.name)) {
            std::optional<bool> on = chosen(option.name, *value);
            if (!on) {
                return zmf::io::Status::failure(std::string(option.name) + "=" + *value +
                                                ": the choices are " + std::string(option.choices));
            }
            set_choice(option.name, *on, result);
        }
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

std::string faults_message(const std::vector<OptionFault>& faults) {
    std::string message;
    for (const OptionFault& fault : faults) {
        message += (message.empty() ? "" : "; ") + fault_message(fault);
    }
    return message;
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
    if (!checked.faults.empty()) {
        return checked;
    }
    ConverterOptions converter;
    for (const auto& [name, value] : by_name) {
        set_job_option(name, value, converter);
    }
    checked.given = options;
    checked.settings = converter.settings;
    checked.optimise = converter.optimise;
    return checked;
}

}  // namespace zmf::requests
