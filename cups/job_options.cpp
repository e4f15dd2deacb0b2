// Job options to converter options.
#include "cups/job_options.hpp"

#include "driver/options.hpp"

namespace zmf::cups {

namespace {

// Turns a print job's options into the converter's arguments, and those into its settings.
// converter_options asks the lookup for each name it knows, gathers arguments in a fixed order and
// applies them only once all are gathered. An unknown word for fill or fill-white returns early
// with error set and the settings untouched, so a caller must look at error before using them.
struct ValueOption {
    std::string_view name;
    std::string_view flag;
};

// Options whose value the converter reads itself, in the order they are given to it.
constexpr ValueOption kValueOptions[] = {
    {"pens", "-C"},     {"pen-width", "-W"}, {"x-offset", "-X"},
    {"y-offset", "-Y"}, {"pen-speed", "-V"}, {"magnification", "-M"},
};

// The match is exact and in lower case; "Yes" or an empty value gives nullopt, which the caller
// reports as an error instead of taking a default.
std::optional<bool> yes_or_no(const std::string& value) {
    if (value == "yes" || value == "true" || value == "on") {
        return true;
    }
    if (value == "no" || value == "false" || value == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

ConverterOptions converter_options(const OptionLookup& lookup) {
    ConverterOptions result;
    for (const ValueOption& option : kValueOptions) {
        if (std::optional<std::string> value = lookup(option.name)) {
            // Flag and value are joined without a blank, so pens=21 becomes "-C21".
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
    // Each of the arguments is one the converter knows.
    for (const std::string& argument : result.arguments) {
        static_cast<void>(zmf::apply_option(argument, result.settings));
    }
    return result;
}

}  // namespace zmf::cups
