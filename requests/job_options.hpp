// The job options of a plot, one table for the print queue (lp -o, or the queue's defaults)
// and the station: their names, the converter settings they give, and two readings of
// their values. The queue has a number read as written, by the converter's own rules for its
// option, as queues set up before the station have always had it; the station, a newer
// interface, checks each value first and never hands the converter one it would misread.
// Either way the values become the converter's settings directly, each read as the
// converter's option with that value would read it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/result.hpp"
#include "translator/settings.hpp"

namespace zmf::requests {

// The option names a job may carry.
inline constexpr std::string_view kJobOptionNames[] = {
    "pens",     "pen-width", "fill",          "fill-white", "x-offset",
    "y-offset", "pen-speed", "magnification", "optimise",
};

// A job option's value by its name, or nothing when the job does not set it.
using OptionLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ConverterOptions {
    // The converter's settings they give, each value read by the converter's own rules.
    translator::Settings settings;
    // optimise=yes: the converted stream is reordered by the optimiser before it is plotted.
    bool optimise = false;
};

// The print queue's reading: the converter's settings for a job. A number or pen list is read
// as written; fill takes colours or none, fill-white and optimise yes or no (and the
// spooler's true, false, on and off). A failure names the first value the queue cannot take.
zmf::io::Result<ConverterOptions> converter_options(const OptionLookup& lookup);

// What an option takes, said of a value it refused, so that a reader can be told in their
// own words: a name that is no option, a name given twice, one to eight pen digits, a width
// in millimetres (above low, at most high), a whole number (from low to high), or one of the
// choices.
struct AllowedValues {
    enum class Kind { no_such_option, given_twice, pen_digits, millimetres, whole_number, choices };
    Kind kind = Kind::no_such_option;
    long low = 0;
    long high = 0;
    std::vector<std::string> choices;
};

// One refused option: its name and value as given, and what it takes.
struct OptionFault {
    std::string option;
    std::string value;
    AllowedValues allowed;
};

// The fault in the station's words, naming the option: "pen-width=11: a width in millimetres
// above 0 and at most 10", "colour: no such job option".
std::string fault_message(const OptionFault& fault);

// The faults' messages, in order, parted by "; ".
std::string faults_message(const std::vector<OptionFault>& faults);

// The station's reading of a job's options: the settings where every value is good, else
// every refused option, each with what it takes (for the job's page to show them all).
struct CheckedJobOptions {
    // The options as given, in order, for the job's record; none where one was refused.
    std::vector<std::pair<std::string, std::string>> given;
    // The converter's settings they give, and whether the stream is optimised.
    translator::Settings settings;
    bool optimise = false;
    // Every refused option, in the order given; none when every value is good.
    std::vector<OptionFault> faults;
};

// The station's reading: checks each option's value first: pens one to eight digits;
// pen-width a decimal number of millimetres above 0 and at most 10; x-offset and y-offset
// whole numbers from -32768 to 32767; pen-speed and magnification whole numbers from 1 to
// 32767; fill colours or none; fill-white and optimise yes or no (or as the queue takes
// them). An option named twice, or by a name that is none of these, is refused too. Every
// refused option is said, not only the first.
CheckedJobOptions check_job_options(
    const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace zmf::requests
