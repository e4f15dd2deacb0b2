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

#include "io/result.hpp"

namespace zmf::cli {

template <typename Options>
struct Option {
    std::string_view name;        // "--page"
    std::string_view value_name;  // "SIZE"; empty when the option takes no value
    std::string_view help;        // its help, lines parted by "\n"
    // Reads the option and its value (empty for one that takes none) into options; a failure
    // says why the value is wrong ("--page takes A4, A3 or A2").
    io::Status (*read)(std::string_view value, Options& options);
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

// The words of a command line parted: the options with their values, in order, and the
// operands.
struct Words {
    std::vector<Found> found;
    std::vector<std::string_view> operands;
};

// Parts args into options and operands. A failure is the usage error ("unknown option
// '--frobnicate'", "option '--page' needs a value").
io::Result<Words> read_words(std::span<const OptionShape> shapes,
                             const std::vector<std::string_view>& args);

// An option's line of help: the option and its value's name, then its help, in two columns.
struct HelpEntry {
    std::string_view name;
    std::string_view value_name;
    std::string_view help;
};
std::string help_lines(std::span<const HelpEntry> entries);

// A usage error as the command line says it: "rdgl2svg: option '--page' needs a value\n".
io::Status usage_error(std::string_view program, const io::Status& failure);

// Reads args into options by the table and gives the operands. A failure's message is the
// usage error's line ("rdgl2svg: option '--page' needs a value\n").
template <typename Options>
io::Result<std::vector<std::string_view>> read_command_line(
    std::string_view program, std::span<const Option<Options>> table,
    const std::vector<std::string_view>& args, Options& options) {
    std::vector<OptionShape> shapes;
    for (const Option<Options>& option : table) {
        shapes.push_back({option.name, !option.value_name.empty(), option.ends_reading});
    }
    io::Result<Words> words = read_words(shapes, args);
    if (!words.ok()) {
        return usage_error(program, words.status());
    }
    for (const Found& found : words->found) {
        if (io::Status read = table[found.option].read(found.value, options); !read.ok()) {
            return usage_error(program, read);
        }
    }
    return std::move(words->operands);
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
