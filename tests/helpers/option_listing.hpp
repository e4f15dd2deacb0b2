// The options that a manual page, a completion script and a program's option table name, for
// the tests that hold the three to the same options.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "cli/gnu_options.hpp"

namespace zmf::test {

// The options a manual page describes: the first word after each .TP that is an option.
std::set<std::string> manual_options(const std::filesystem::path& page);

// The options a completion script offers for a word that begins with a dash.
std::set<std::string> completed_options(const std::filesystem::path& script);

template <typename Options>
std::set<std::string> table_options(std::span<const cli::Option<Options>> table) {
    std::set<std::string> names;
    for (const auto& option : table) {
        names.insert(std::string(option.name));
    }
    return names;
}

}  // namespace zmf::test
