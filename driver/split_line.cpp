// The line splitter.
//
// Field form: every field ends with a comma, from position 2 on; what follows the last comma
// (normally the newline) is no field. Text form: "-1" at positions 2 and 3, the text from
// position 5, with backslash escapes, ended by its last comma. A line is a NUL-terminated
// text: nothing after a NUL byte is seen.
#include "driver/split_line.hpp"

#include "translator/commands.hpp"

namespace zmf {

namespace {

void decode_text(std::string_view raw, SplitLine& out) {
    std::size_t n = 0;
    std::size_t last_comma = std::string_view::npos;
    for (std::size_t i = 0; i < raw.size() && n < out.text_buffer.size(); ++i) {
        char c = raw[i];
        if (c != '\\') {
            if (c == ',') {
                last_comma = n;
            }
            out.text_buffer[n++] = c;
            continue;
        }
        if (++i == raw.size()) {
            break;
        }
        // The metafile's escapes: \n is a carriage return and \r a line feed, as the
        // graphing program writes them.
        switch (raw[i]) {
            case 'n':
                out.text_buffer[n++] = '\x0D';
                break;
            case 'r':
                out.text_buffer[n++] = '\x0A';
                break;
            case '\\':
                out.text_buffer[n++] = '\\';
                break;
            default:
                break;
        }
    }
    // The text ends just before its last comma; without a comma it is empty.
    out.text_size = last_comma == std::string_view::npos ? 0 : last_comma;
}

void split_fields(std::string_view rest, SplitLine& out) {
    const char* start = rest.data();
    for (const char* p = rest.data(); p != rest.data() + rest.size(); ++p) {
        if (*p != ',') {
            continue;
        }
        if (out.field_count < SplitLine::kMaxFields) {
            out.fields[out.field_count++] =
                std::string_view(start, static_cast<std::size_t>(p - start));
        }
        start = p + 1;
    }
}

}  // namespace

bool split_line(std::string_view line, SplitLine& out) {
    line = line.substr(0, line.find('\0'));
    if (line.empty() || !is_command_letter(line[0])) {
        return false;
    }
    out.letter = line[0];
    out.field_count = 0;
    out.text_size = 0;
    if (line.size() >= 4 && line[2] == '-' && line[3] == '1') {
        decode_text(line.size() > 5 ? line.substr(5) : std::string_view{}, out);
        out.fields[0] = line.substr(2, 2);
        out.field_count = 1;
        return true;
    }
    split_fields(line.size() > 2 ? line.substr(2) : std::string_view{}, out);
    return true;
}

}  // namespace zmf
