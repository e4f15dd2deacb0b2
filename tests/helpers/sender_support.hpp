// What the sender's tests share: plotter streams to send and a comparison of port settings.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zmf::test {

// A plotter stream of about `size` bytes: pen changes, moves and lines, and labels (one of
// them two-byte, with ESC K and ESC H inside).
std::string plot_stream(std::size_t size);

// A stream of about `size` bytes made mostly of two-byte labels: an ESC K and an ESC H in
// every few bytes, where a query put between ESC and its letter corrupts the label.
std::string two_byte_label_stream(std::size_t size);

bool same_settings(const termios& a, const termios& b);

// A journal's text, as the sender writes it, for the stream with drawn bytes drawn.
std::string journal_text(const std::string& stream, uint64_t drawn);

// The journals that plots from the command line keep by default (in the tests' state folder,
// $XDG_STATE_HOME) for streams of this file name, whatever their content.
std::vector<std::filesystem::path> default_journals_of(const std::string& stream_name);
// Removes them: a plot that a test cuts leaves one, which a later plot of the same stream
// asks about before it draws over the sheet.
void forget_default_journals(const std::string& stream_name);

class PseudoTerminal;
struct PromptRun {
    std::vector<std::string> prompts;  // in order
    int status = -1;                   // the sender's wait status, where it ended in time
};
// Answers each "Put pen" prompt on the user's terminal with Enter, after at_prompt (where
// given) has looked at the plotter, until the sender (pid) ends or the time is up.
PromptRun answer_prompts(PseudoTerminal& user, int pid, double seconds,
                         const std::function<void()>& at_prompt = {});

// The offset a stopped plot's journal gives, checked as every such journal's must be: some
// drawing done, no more than the plotter drew, and at an instruction boundary of the stream
// (after its ";" or ETX, or the line end that follows, in part or whole).
// 0, with a test failure, where it is not.
std::size_t checked_journal_offset(const std::filesystem::path& journal, const std::string& stream,
                                   std::size_t drawn);

// What a resumed plot sent before exactly the rest of the stream from offset (the preamble);
// nothing, with a test failure, where the plotter did not get that rest.
std::optional<std::string> preamble_before_rest(const std::string& received,
                                                const std::string& stream, std::size_t offset);

}  // namespace zmf::test
