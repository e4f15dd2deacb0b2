// The job options a print queue takes (with lp -o, or as the queue's defaults) and the
// converter options they stand for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translator/settings.hpp"

namespace zmf::cups {

// A job option's value by its name, or nothing when the job does not set it.
using OptionLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ConverterOptions {
    std::vector<std::string> arguments;  // "-C21", "-W0.5", ...
    // The converter's settings they give, each value read by the converter's own rules.
    zmf::Settings settings;
    std::string error;  // a value the queue cannot take; empty when none
};

// The converter options for a job. A number or pen list is passed on as written, for the
// converter to read by its own rules; fill takes colours or none, fill-white yes or no (and
// the spooler's true, false, on and off).
ConverterOptions converter_options(const OptionLookup& lookup);

}  // namespace zmf::cups
