// Reading a command line by the GNU conventions.
#include "cli/gnu_options.hpp"

#include <algorithm>

namespace zmf::cli {

namespace {

// The largest size_t, which no index into a table can reach, so it can stand for "not found".
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Matches the whole name exactly, so a shortened option is unknown; of two entries with one name,
// the first wins.
std::size_t index_of(std::span<const OptionShape> shapes, std::string_view name) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].name == name) {
            return i;
        }
    }
    return kNone;
}

}  // namespace

// One pass from left to right, in which options and operands may mix. The result holds views into
// the characters behind args, which must outlive it.
io::Result<Words> read_words(std::span<const OptionShape> shapes,
                             const std::vector<std::string_view>& args) {
    Words words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word = args[i];
        if (word == "--") {
            words.operands.insert(words.operands.end(),
                                  args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            return words;
        }
        // The size test comes first so that an empty word, an operand like "-", is never indexed.
        if (word.size() < 2 || word[0] != '-') {
            words.operands.push_back(word);
            continue;
        }
        // Only a word with two dashes is split at "="; "-o=x" is looked up whole. With npos, the
        // substr below keeps the entire word.
        std::size_t equals = word.substr(0, 2) == "--" ? word.find('=') : std::string_view::npos;
        std::string_view name = word.substr(0, equals);
        std::size_t option = index_of(shapes, name);
        if (option == kNone) {
            return io::Status::failure("unknown option '" + std::string(name) + "'");
        }
        const OptionShape& shape = shapes[option];
        Found f{option, {}};
        if (equals != std::string_view::npos) {
            if (!shape.takes_value) {
                return io::Status::failure("option '" + std::string(name) + "' takes no value");
            }
            // "--page=" gives an empty value here, not the "needs a value" failure.
            f.value = word.substr(equals + 1);
        } else if (shape.takes_value) {
            if (i + 1 == args.size()) {
                return io::Status::failure("option '" + std::string(name) + "' needs a value");
            }
            // The next word is taken whatever it looks like: "--page --help" makes "--help" the
            // value. Advancing i keeps the loop from reading it again.
            f.value = args[++i];
        }
        words.found.push_back(f);
        if (shape.ends_reading) {
            return words;
        }
    }
    return words;
}

io::Status usage_error(std::string_view program, const io::Status& failure) {
    return io::Status::failure(std::string(program) + ": " + failure.message() + "\n",
                               failure.fault());
}

std::string help_lines(std::span<const HelpEntry> entries) {
    auto left_column = [](const HelpEntry& e) {
        std::string text(2, ' ');
        text += e.name;
        if (!e.value_name.empty()) {
            text += ' ';
            text += e.value_name;
        }
        return text;
    };
    // The widest left column sets the width for all: "  --page SIZE" has 13 characters, so its
    // help starts after 15.
    std::size_t width = 0;
    for (const HelpEntry& e : entries) {
        width = std::max(width, left_column(e).size() + 2);
    }
    std::string text;
    for (const HelpEntry& e : entries) {
        std::string left = left_column(e);
        left.resize(width, ' ');
        std::string_view help = e.help;
        while (true) {
            std::size_t end = help.find('\n');
            text += left + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) {
                break;
            }
            help.remove_prefix(end + 1);
            // Further lines of the same help get blanks in place of the name, keeping them under
            // the first.
            left.assign(width, ' ');
        }
    }
    return text;
}

}  // namespace zmf::cli
