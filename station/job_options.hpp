// A station job's options, named as the print queue's and checked before the job is made:
// the station is a new interface, and never hands the converter a value it would misread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "translator/settings.hpp"

namespace rdgl::station {

// The option names a job may carry.
inline constexpr std::string_view kJobOptionNames[] = {
    "pens", "pen-width", "fill", "fill-white", "x-offset", "y-offset", "pen-speed", "magnification",
};

struct CheckedJobOptions {
    // The options as given, in order, for the job's record.
    std::vector<std::pair<std::string, std::string>> given;
    // The converter's settings they give.
    zmf::Settings settings;
    // What is wrong, naming the option ("pen-width=11: a width in millimetres above 0 and at
    // most 10"); empty when every value is good.
    std::string error;
};

// Checks each option's value: pens one to eight digits; pen-width a decimal number of
// millimetres above 0 and at most 10; x-offset and y-offset whole numbers from -32768 to
// 32767; pen-speed and magnification whole numbers from 1 to 32767; fill colours or none;
// fill-white yes or no (or true, false, on, off). An option named twice, or by a name that
// is none of these, is refused too.
CheckedJobOptions check_job_options(
    const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace rdgl::station
