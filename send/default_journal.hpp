// The journal that a plot from the command line keeps where none is named, and the command
// that goes on from a journal after a stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.hpp"

namespace zmf::send {

// Where the journals kept by default go: $XDG_STATE_HOME/rdglsend, else
// $HOME/.local/state/rdglsend; empty where neither variable is set.
std::string default_journal_folder();

// Where the default journal of a stream is (its name as given, "-" for the standard input,
// and its hash): one file per stream in the folder. Empty where there is no folder.
std::string default_journal_path(const std::string& stream_name, uint64_t stream_hash);

// The same, with the folder made (mode 0700) where it is missing; a failure says why there
// is no folder, or why it cannot be made.
zmf::io::Result<std::string> default_journal_for(const std::string& stream_name,
                                                 uint64_t stream_hash);

// A word as a POSIX shell reads it back unchanged: as it is where it holds only characters
// the shell takes literally, else in single quotes.
std::string shell_word(std::string_view word);

// The rdglsend command with these arguments, as a shell reads it.
std::string command_line(const std::vector<std::string_view>& args);

// Whether the journal is one that the default folder holds (made by default, or resumed from).
bool in_default_folder(const std::string& journal);

// The rdglsend command that goes on from the journal: the arguments as given (without the
// program's name), with --resume JOURNAL after the options (before a "--", where there is
// one), so that it is the last --resume read.
std::string resume_command(const std::vector<std::string_view>& args, const std::string& journal);

}  // namespace zmf::send
