// The line splitter.
//
// Field form: every field ends with a comma, from position 2 on; what follows the last comma
// (normally the newline) is no field. Text form: "-1" at positions 2 and 3, the text from
// position 5, with backslash escapes, ended by its last comma. A line is a NUL-terminated
// text: nothing after a NUL byte is seen.
#include "driver/split_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "translator/commands.hpp"

namespace zmf::driver {

namespace {

void decode_text(std::string_view raw, translator::SplitLine& out) {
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

// The bytes of w equal to c, as the top bit of each such byte. Exact for every byte: the
// shorter test with one subtraction lets a borrow mark the byte above a match.
uint64_t bytes_equal(uint64_t w, char c) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t x = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
    uint64_t t = (x & kLow7) + kLow7;
    return ~(t | x | kLow7);
}

// Takes the mark of the first byte, in memory order, out of marks; returns that byte's place
// in the word.
std::size_t take_first_mark(uint64_t& marks) {
    if constexpr (std::endian::native == std::endian::little) {
        auto at = static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        marks &= marks - 1;
        return at;
    } else {
        int lead = std::countl_zero(marks);
        marks &= ~(uint64_t{1} << (63 - lead));
        return static_cast<std::size_t>(lead) / 8;
    }
}

// The commas are found eight bytes at a time, the last few bytes one by one.
void split_fields(std::string_view rest, translator::SplitLine& out) {
    const char* start = rest.data();
    const char* p = rest.data();
    const char* const end = p + rest.size();
    std::size_t count = 0;
    auto field_ends_at = [&](const char* comma) {
        if (count < translator::SplitLine::kMaxFields) {
            out.fields[count++] = std::string_view(start, static_cast<std::size_t>(comma - start));
        }
        start = comma + 1;
    };
    for (; end - p >= 8; p += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        uint64_t commas = bytes_equal(word, ',');
        while (commas != 0) {
            field_ends_at(p + take_first_mark(commas));
        }
    }
    for (; p != end; ++p) {
        if (*p == ',') {
            field_ends_at(p);
        }
    }
    out.field_count = count;
}

}  // namespace

bool split_line(std::string_view line, translator::SplitLine& out) {
    line = line.substr(0, line.find('\0'));
    if (line.empty() || !translator::is_command_letter(line[0])) {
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

}  // namespace zmf::driver
