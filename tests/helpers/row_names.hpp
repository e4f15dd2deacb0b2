// Names of the rows of parameterised tests, so that one row runs alone:
// --gtest_filter='*HostileStreams*/label_without_etx', or ctest -R label_without_etx.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zmf::test {

// Text as a test's name: letters and digits stay, every other run of bytes becomes one '_'.
inline std::string row_name(std::string_view text) {
    std::string name;
    for (char c : text) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept) {
            name.push_back(c);
        } else if (name.empty() || name.back() != '_') {
            name.push_back('_');
        }
    }
    return name;
}

// Each row by its name field.
struct ByName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return row_name(info.param.name);
    }
};

// Each row by its place in the table and the start of what it shows (shown(row) gives text),
// for rows that have no name of their own: at most kShownInName characters of it, so that a
// row of many values keeps a name that a line holds.
inline constexpr std::size_t kShownInName = 32;
template <auto shown>
struct ByPlace {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return std::to_string(info.index) + "_" +
               row_name(shown(info.param)).substr(0, kShownInName);
    }
};

}  // namespace zmf::test
