// "name=value&name=value" as its pairs: the one splitter for a device URI's settings, an HTTP
// query, and the job defaults of the station's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zmf::requests {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RawPair {
    std::string_view name;
    std::string_view value;  // empty where the item has no "="
    bool has_value = false;
};

// Every item between the separators (any of separators' characters), an empty one too, as
// written.
std::vector<RawPair> split_pairs(std::string_view text, std::string_view separators = "&");

// The pairs as written, an empty item as an empty name.
Pairs pairs_of(std::string_view text);

// An HTTP query ("a=1&b=x+y%21"): names and values percent-decoded with "+" as a blank,
// items without a name left out; nothing where an escape is broken or decodes to NUL.
std::optional<Pairs> query_pairs(std::string_view text);

}  // namespace zmf::requests
