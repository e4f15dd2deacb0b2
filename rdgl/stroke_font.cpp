// Reading a stroke font.
#include "rdgl/stroke_font.hpp"

#include <fstream>
#include <iterator>

namespace zmf::rdgl {

namespace {

// Larger files are no font of this kind.
constexpr std::size_t kLargestFont = 1 << 20;
// The count field is three columns wide and could say up to 999, so this bound is what refuses 501
// to 999.
constexpr int kMostPoints = 500;

// The glyph whose line begins at text[at], and where the next one begins. A glyph's points may
// go on over a line end; anything malformed gives no glyph and skips to the next line.
std::optional<Glyph> read_glyph(const std::string& text, std::size_t& at) {
    std::size_t line_end = text.find('\n', at);
    // Fixed before any pair is read, so a refused glyph resumes at the line after its first,
    // however far its pairs had run on.
    std::size_t next = line_end == std::string::npos ? text.size() : line_end + 1;
    auto skip_line = [&]() -> std::optional<Glyph> {
        at = next;
        return std::nullopt;
    };
    if (text.size() - at < 8) {
        return skip_line();
    }
    int count = 0;
    // Five columns are passed over unread, then three hold the count. Blanks are skipped wherever
    // they stand, so both "  9" and "9  " give 9.
    for (std::size_t i = at + 5; i < at + 8; ++i) {
        char c = text[i];
        if (c == ' ') {
            continue;
        }
        if (c < '0' || c > '9') {
            return skip_line();
        }
        count = count * 10 + (c - '0');
    }
    // The count includes the pair of bounds, so at least 1 is needed for pairs[0] below to exist.
    if (count < 1 || count > kMostPoints) {
        return skip_line();
    }
    // The pairs, over line ends where a long glyph goes on.
    std::vector<std::pair<char, char>> pairs;
    std::size_t i = at + 8;
    while (static_cast<int>(pairs.size()) < count && i < text.size()) {
        if (text[i] == '\n' || text[i] == '\r') {
            ++i;
            continue;
        }
        // A line end may fall between two pairs but not inside one.
        if (i + 1 >= text.size() || text[i + 1] == '\n' || text[i + 1] == '\r') {
            return skip_line();
        }
        pairs.emplace_back(text[i], text[i + 1]);
        i += 2;
    }
    if (static_cast<int>(pairs.size()) != count) {
        return skip_line();
    }
    // Drops the rest of the last line the glyph reached, so that the next call starts on a fresh
    // line.
    std::size_t end = text.find('\n', i);
    at = end == std::string::npos ? text.size() : end + 1;
    Glyph glyph;
    // For example 'J' (74) less 'R' (82) gives -8.
    glyph.left = pairs[0].first - 'R';
    glyph.right = pairs[0].second - 'R';
    std::vector<GlyphPoint> stroke;
    auto end_stroke = [&] {
        if (stroke.size() >= 2) {
            glyph.strokes.push_back(stroke);
        }
        stroke.clear();
    };
    for (std::size_t k = 1; k < pairs.size(); ++k) {
        auto [x, y] = pairs[k];
        if (x == ' ' && y == 'R') {
            end_stroke();
            continue;
        }
        if (x < ' ' || x > '~' || y < ' ' || y > '~') {
            // No skip_line here: at has already moved past the whole glyph.
            return std::nullopt;
        }
        stroke.push_back({x - 'R', y - 'R'});
    }
    // The last stroke has no pen lift after it to close it.
    end_stroke();
    return glyph;
}

}  // namespace

std::optional<StrokeFont> StrokeFont::parse(const std::string& text) {
    StrokeFont font;
    bool any = false;
    std::size_t at = 0;
    for (int index = 0; index < kCharacters && at < text.size(); ++index) {
        // A refused entry still uses up its index, leaving that character without a glyph.
        font.glyphs_[static_cast<std::size_t>(index)] = read_glyph(text, at);
        any = any || font.glyphs_[static_cast<std::size_t>(index)].has_value();
    }
    if (!any) {
        return std::nullopt;
    }
    return font;
}

std::optional<StrokeFont> StrokeFont::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    char block[65536];
    // The last, short block makes read fail, yet gcount is above zero and its bytes are still
    // taken.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLargestFont) {
            return std::nullopt;
        }
    }
    return parse(text);
}

const Glyph* StrokeFont::glyph(unsigned char c) const {
    int index = static_cast<int>(c) - kFirstCharacter;
    if (index < 0 || index >= kCharacters || !glyphs_[static_cast<std::size_t>(index)]) {
        return nullptr;
    }
    // Points into this font, so it is good only while the font lives and is not assigned to.
    return &*glyphs_[static_cast<std::size_t>(index)];
}

}  // namespace zmf::rdgl
