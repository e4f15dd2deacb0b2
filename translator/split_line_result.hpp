// One metafile line cut into its command letter, fields and decoded text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zmf::translator {

struct SplitLine {
    static constexpr std::size_t kMaxFields = 32;
    static constexpr std::size_t kTextCapacity = 256;

    char letter = 0;
    // Views into the line as read; only the first field_count are carried by the line.
    std::array<std::string_view, kMaxFields> fields{};
    std::size_t field_count = 0;
    // Decoded text of a text-form line; empty for a field-form line.
    std::array<char, kTextCapacity> text_buffer{};
    std::size_t text_size = 0;

    // fields[i], or empty text when the line does not carry it.
    std::string_view field(std::size_t i) const {
        return i < field_count ? fields[i] : std::string_view{};
    }
    std::string_view text() const { return std::string_view(text_buffer.data(), text_size); }
};

}  // namespace zmf::translator
