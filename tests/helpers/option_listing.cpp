// The options that manual pages and completion scripts name.
#include "tests/helpers/option_listing.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {

namespace fs = std::filesystem;

namespace {

// Manual pages write a hyphen as \-, so it is turned back to make names comparable with those from
// other listings.
std::string unescape_roff(std::string text) {
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

}  // namespace

std::set<std::string> manual_options(const fs::path& page) {
    std::string text = read_file(page);
    std::set<std::string> options;
    // For an entry such as ".TP", then ".BI \-\-pen\-width", the group holds "\-\-pen\-width",
    // stored as "--pen-width".
    std::regex entry(R"(\.TP\n\.BI? (\\-\\-[a-z\\-]+))");
    for (std::sregex_iterator i(text.begin(), text.end(), entry), end; i != end; ++i) {
        options.insert(unescape_roff((*i)[1].str()));
    }
    return options;
}

std::set<std::string> completed_options(const fs::path& script) {
    std::string text = read_file(script);
    std::smatch list;
    // A script without such a list fails the test but does not stop it: the unmatched group reads
    // as empty text, and the result is an empty set.
    EXPECT_TRUE(std::regex_search(text, list, std::regex(R"(compgen -W \$'(--[^']*)')"))) << script;
    std::set<std::string> options;
    std::regex word(R"(--[a-z-]+)");
    std::string words = list[1].str();
    for (std::sregex_iterator i(words.begin(), words.end(), word), end; i != end; ++i) {
        options.insert(i->str());
    }
    return options;
}

}  // namespace zmf::test
