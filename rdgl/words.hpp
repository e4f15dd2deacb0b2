// The words of the RD-GL I plotter language, once for the converter that writes them, the
// parser that reads them and the sender that asks the plotter with them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zmf::rdgl::words {

// The instructions' mnemonics.
inline constexpr std::string_view kInitialize = "IN";
inline constexpr std::string_view kPlotAbsolute = "PA";
inline constexpr std::string_view kPlotRelative = "PR";
inline constexpr std::string_view kVelocity = "VS";
inline constexpr std::string_view kSelectPen = "SP";
inline constexpr std::string_view kPenUp = "PU";
inline constexpr std::string_view kPenDown = "PD";
inline constexpr std::string_view kArcAbsolute = "AA";
inline constexpr std::string_view kArcRelative = "AR";
inline constexpr std::string_view kCircle = "CI";
inline constexpr std::string_view kDirection = "DI";
inline constexpr std::string_view kSlant = "SL";
inline constexpr std::string_view kSizeAbsolute = "SI";
inline constexpr std::string_view kLabel = "LB";
// The line type: one letter, then its number.
inline constexpr std::string_view kLineType = "L";

// What ends an instruction, and the line end the converter puts after each one.
inline constexpr char kTerminator = ';';
inline constexpr std::string_view kEnd = ";";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kEndOfLine = ";\r\n";

// A label ends at ETX; within it, ESC K begins two-byte (JIS) characters and ESC H goes back
// to one-byte ones.
inline constexpr char kEtx = '\x03';
inline constexpr std::string_view kEtxText = "\x03";
inline constexpr char kEsc = '\x1b';
inline constexpr std::string_view kTwoByteText = "\x1bK";
inline constexpr std::string_view kOneByteText = "\x1bH";

// The device-control queries and orders (ESC . and a letter), which the plotter answers on
// its serial line at once, outside the instructions in its buffer.
inline constexpr std::string_view kAskBufferSize = "\x1b.L";
inline constexpr std::string_view kAskFreeSpace = "\x1b.B";
inline constexpr std::string_view kAskStatus = "\x1b.O";
inline constexpr std::string_view kAskLastError = "\x1b.E";
inline constexpr std::string_view kAbort = "\x1b.K";
// The instruction that asks the plotter who it is.
inline constexpr std::string_view kAskIdentity = "OI;";

// Words joined at compile time into one text, sent in one copy: joined<kPenDown, kEndOfLine>
// is "PD;\r\n".
template <const std::string_view&... Parts>
struct Joined {
    static constexpr std::size_t kSize = (Parts.size() + ...);
    static constexpr std::array<char, kSize> kBytes = [] {
        std::array<char, kSize> bytes{};
        std::size_t at = 0;
        ((Parts.copy(bytes.data() + at, Parts.size()), at += Parts.size()), ...);
        return bytes;
    }();
};
template <const std::string_view&... Parts>
inline constexpr std::string_view joined{Joined<Parts...>::kBytes.data(), Joined<Parts...>::kSize};

}  // namespace zmf::rdgl::words
