// Character metrics of text, from a fixed table of width classes.
#include "translator/metrics.hpp"

#include <array>
#include <string_view>

#include "numeric/extended.hpp"
#include "units/plotter_units.hpp"

namespace zmf::translator {

namespace {

struct WidthGroup {
    std::string_view first;
    std::string_view second;
    double width;
};

using namespace std::string_view_literals;

// Tested in this order; the first class string that holds the character decides.
constexpr std::array<WidthGroup, 15> kWidthGroups{{
    {"ijl"sv, ""sv, 0.228},
    {"|"sv, ""sv, 0.26},
    {"ft,.`':;"sv, "I![]/ ^"sv, 0.284},
    {"r"sv, "(){}"sv, 0.34},
    {"\""sv, ""sv, 0.364},
    {"*"sv, ""sv, 0.392},
    {"cksvxyz"sv, "J"sv, 0.508},
    {"0123456789L?$#"sv, "abdeghnopqu"sv, 0.56},
    {"~<>+=-"sv, ""sv, 0.592},
    {"FTZ"sv, ""sv, 0.62},
    {"ABEKPSVXY&@%"sv, ""sv, 0.676},
    {"CDHNRU"sv, "w"sv, 0.73},
    {"GOQ"sv, ""sv, 0.792},
    {"Mm"sv, ""sv, 0.846},
    {"W"sv, ""sv, 0.954},
}};

// Every other byte: backslash, underscore, control bytes and everything from 0x80.
constexpr double kWidestClass = 1.015;
constexpr double kFixedPitchAdvance = 0.591;
constexpr double kFixedPitchBody = 0.8;
// Plotter units per hundredth of a size unit (a whole size unit is 0.35 mm).
constexpr double kUnitsPerHundredth = 0.14;
using units::kCharacterShare;
// The lower-case Greek letters: enlargement, and move back in em.
constexpr double kGreekEnlargement = 1.5;
constexpr double kGreekMoveBack = 0.25;

// The table above as a lookup by byte; the groups are disjoint, so filling in reverse order
// lets the first group that holds a byte decide, as the ordered test does.
constexpr std::array<double, 256> make_width_table() {
    std::array<double, 256> table{};
    table.fill(kWidestClass);
    for (auto group = kWidthGroups.rbegin(); group != kWidthGroups.rend(); ++group) {
        for (std::string_view chars : {group->first, group->second}) {
            for (char c : chars) {
                table[static_cast<unsigned char>(c)] = group->width;
            }
        }
    }
    return table;
}

constexpr std::array<double, 256> kWidthTable = make_width_table();

// The group that decides each byte, numbered in the table's order; the widest class last.
constexpr std::array<uint8_t, 256> make_class_numbers() {
    std::array<uint8_t, 256> numbers{};
    numbers.fill(static_cast<uint8_t>(kWidthGroups.size()));
    for (std::size_t n = kWidthGroups.size(); n-- > 0;) {
        for (std::string_view chars : {kWidthGroups[n].first, kWidthGroups[n].second}) {
            for (char c : chars) {
                numbers[static_cast<unsigned char>(c)] = static_cast<uint8_t>(n);
            }
        }
    }
    return numbers;
}

static_assert(kWidthGroups.size() + 1 == kWidthClassCount);

}  // namespace

constexpr std::array<uint8_t, 256> kWidthClassNumbers = make_class_numbers();

double width_class(char c) {
    return kWidthTable[static_cast<unsigned char>(c)];
}

float char_advance(char kind, int32_t size, char c) {
    float a = (numeric::Extended(size) * width_class(c)).to_float();
    if (kind == '4') {
        a = (numeric::Extended(size) * kFixedPitchAdvance).to_float();
    }
    return (numeric::Extended(a) * kUnitsPerHundredth).to_float();
}

float char_height(char kind, int32_t size) {
    float h = static_cast<float>(size);
    if (kind == '4') {
        h = (numeric::Extended(size) * kFixedPitchBody).to_float();
    }
    return (numeric::Extended(h) * kUnitsPerHundredth).to_float();
}

float two_byte_advance(int32_t size) {
    return (numeric::Extended(size) * kUnitsPerHundredth).to_float();
}

float size_in_cm(float units) {
    return (numeric::Extended(units) * kCharacterShare / units::kPlotterUnitsPerCm).to_float();
}

int32_t character_step(int32_t spacing, float advance) {
    return numeric::trunc32(numeric::Extended(spacing) * kUnitsPerHundredth + advance);
}

float greek_size(float size_cm) {
    return (numeric::Extended(size_cm) * kGreekEnlargement).to_float();
}

int32_t greek_move_back(int32_t size) {
    return numeric::trunc32(numeric::Extended(size) * kGreekMoveBack * kUnitsPerHundredth);
}

}  // namespace zmf::translator
