// The command lines of rdgl2svg and rdglsend, read by the GNU conventions from one table of
// their options: each option once, with whether it takes a value, how the value is read and
// its help. "--name VALUE" and "--name=VALUE" are the same; "--" ends the options, and every
// word after it is an operand, as a lone "-" (the standard input or output) is.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmf::cli {

template <typename Options>
struct Option {
    std::string_view name;        // "--page"
    std::string_view value_name;  // "SIZE"; empty when the option takes no value
    std::string_view help;        // its help, lines parted by "\n"
    // Reads the option and its value (empty for one that takes none) into options; returns
    // why the value is wrong ("--page takes A4, A3 or A2"), empty when it is good.
    std::string (*read)(std::string_view value, Options& options);
    // --help and --version: the rest of the command line is not read.
    bool ends_reading = false;
};

// What the reading of the words needs to know of an option.
struct OptionShape {
    std::string_view name;
    bool takes_value = false;
    bool ends_reading = false;
};

// An option found among the words, with its value.
struct Found {
    std::size_t option = 0;  // its index in the table
    std::string_view value;
};

// Parts args into options with their values, in order, and operands. Returns the usage
// error ("unknown option '--frobnicate'", "option '--page' needs a value"), empty when the
// words are good.
std::string read_words(std::span<const OptionShape> shapes,
                       const std::vector<std::string_view>& args, std::vector<Found>& found,
                       std::vector<std::string_view>& operands);

// An option's line of help: the option and its value's name, then its help, in two columns.
struct HelpEntry {
    std::string_view name;
    std::string_view value_name;
    std::string_view help;
};
std::string help_lines(std::span<const HelpEntry> entries);

// Reads args into options by the table, leaving the operands in operands. Returns the
// message of a usage error ("rdgl2svg: option '--page' needs a value\n"), empty otherwise.
template <typename Options>
std::string read_command_line(std::string_view program, std::span<const Option<Options>> table,
                              const std::vector<std::string_view>& args, Options& options,
                              std::vector<std::string_view>& operands) {
    std::vector<OptionShape> shapes;
    for (const Option<Options>& option : table) {
        shapes.push_back({option.name, !option.value_name.empty(), option.ends_reading});
    }
    std::vector<Found> found;
    std::string error = read_words(shapes, args, found, operands);
    for (std::size_t i = 0; error.empty() && i < found.size(); ++i) {
        error = table[found[i].option].read(found[i].value, options);
    }
    return error.empty() ? error : std::string(program) + ": " + error + "\n";
}

// The option of the table by its name without the dashes ("baud" for --baud), or none: for
// a program that takes the settings from elsewhere (a settings file, a device URI, a job).
template <typename Options>
const Option<Options>* find_option(std::span<const Option<Options>> table, std::string_view name) {
    for (const Option<Options>& option : table) {
        if (option.name.size() == name.size() + 2 && option.name.substr(2) == name) {
            return &option;
        }
    }
    return nullptr;
}

template <typename Options>
std::string help_lines(std::span<const Option<Options>> table) {
    std::vector<HelpEntry> entries;
    for (const Option<Options>& option : table) {
        entries.push_back({option.name, option.value_name, option.help});
    }
    return help_lines(entries);
}

}  // namespace zmf::cli
