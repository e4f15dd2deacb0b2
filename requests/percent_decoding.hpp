// %XX escapes decoded, as URIs and HTTP queries carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zmf::requests {

struct PercentRules {
    // A path: an escaped "/" is refused, which would let a name that looks like one folder's
    // reach into another.
    bool path = false;
    // A form's query: "+" stands for a blank.
    bool plus_is_blank = false;
};

// The text with its escapes decoded; nothing for a broken escape or an escaped NUL.
std::optional<std::string> percent_decoded(std::string_view text, PercentRules rules = {});

}  // namespace zmf::requests
