// The table of command letters and their handlers: the one list of what the translator
// handles. The splitter keeps only lines whose first byte is in it, and the dispatch runs the
// handler it names, so a letter added here is both kept and handled.
#pragma once

#include <array>

#include "translator/translator.hpp"

namespace zmf::translator {

using CommandHandler = void (*)(Translator&, const SplitLine&);

struct Command {
    char letter;
    CommandHandler handler;
};

inline constexpr std::array<Command, 18> kCommands{{
    {'I', init_plotter},
    {'E', end_plot},
    {'X', send_raw},
    {'L', draw_line},
    {'T', draw_line_to},
    {'C', draw_circle},
    {'D', draw_polygon},
    {'B', draw_rectangle},
    {'V', set_view},
    {'A', set_line_style},
    {'O', set_fill_color},
    {'M', move_to},
    {'N', move_by},
    {'P', draw_point},
    {'F', set_font},
    {'S', draw_string},
    {'K', draw_two_byte_string},
    {'%', comment_line},
}};

// The table as a lookup by byte: the handler of each command letter, null for every other.
constexpr std::array<CommandHandler, 256> make_handler_table() {
    std::array<CommandHandler, 256> table{};
    for (const Command& command : kCommands) {
        table[static_cast<unsigned char>(command.letter)] = command.handler;
    }
    return table;
}

inline constexpr std::array<CommandHandler, 256> kHandlerOf = make_handler_table();

constexpr CommandHandler handler_of(char letter) {
    return kHandlerOf[static_cast<unsigned char>(letter)];
}

constexpr bool is_command_letter(char c) {
    return handler_of(c) != nullptr;
}

}  // namespace zmf::translator
