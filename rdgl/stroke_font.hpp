// A stroke font, as a pen plotter draws its labels: each character a few strokes of the pen.
// The glyphs are read from a font in the Hershey fonts' text form (".jhf", Debian's
// hershey-fonts-data): one glyph a line for the characters from the blank up, each its
// left and right bounds, then its points, " R" lifting the pen, every number a letter
// counted from "R", y downwards, the capitals from -12 to the baseline at 9.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zmf::rdgl {

struct GlyphPoint {
    int x;
    int y;
};

struct Glyph {
    int left = 0;
    int right = 0;
    std::vector<std::vector<GlyphPoint>> strokes;  // each at least two points
};

class StrokeFont {
  public:
    // The font in Debian's hershey-fonts-data that draws as a plotter's simple sans-serif.
    static constexpr const char* kDefaultPath = "/usr/share/hershey-fonts/futural.jhf";
    // The first character of the font's first line, and the most that one font holds.
    static constexpr int kFirstCharacter = 32;
    static constexpr int kCharacters = 96;

    // Reads a font; nullopt where the file cannot be read or holds no glyph.
    static std::optional<StrokeFont> load(const std::string& path);
    // Reads a font from its text.
    static std::optional<StrokeFont> parse(const std::string& text);

    // The glyph of a one-byte character, or null where the font has none.
    const Glyph* glyph(unsigned char c) const;

  private:
    std::array<std::optional<Glyph>, kCharacters> glyphs_;
};

// Where the glyphs' units put the character: its body's width (a capital M's) and the height
// from the baseline to the capitals' top, and the baseline's y.
inline constexpr double kGlyphBodyWidth = 16;
inline constexpr double kGlyphCapitalHeight = 21;
inline constexpr double kGlyphBaseline = 9;

}  // namespace zmf::rdgl
