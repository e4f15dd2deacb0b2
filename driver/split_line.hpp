// The line splitter: keeps the lines that begin with a command letter and cuts them into
// their fields or text.
#pragma once

#include <string_view>

#include "translator/split_line.hpp"

namespace zmf {

// The 18 command letters that the translator handles.
inline constexpr std::string_view kCommandLetters = "IEXLTCDBVAOMNPFSK%";

// Splits line (its text up to any NUL byte) into out. Returns false when the line is dropped:
// empty, or not beginning with a command letter.
bool split_line(std::string_view line, SplitLine& out);

}  // namespace zmf
