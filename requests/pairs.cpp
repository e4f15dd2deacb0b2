// Splitting name=value pairs.
#include "requests/pairs.hpp"

#include "requests/percent_decoding.hpp"

namespace zmf::requests {

// Cuts text into name and value items, which pairs_of copies as written and query_pairs decodes.
// The items from split_pairs are views into the caller's text, so that text must outlive them; the
// other two return strings of their own.
std::vector<RawPair> split_pairs(std::string_view text, std::string_view separators) {
    std::vector<RawPair> pairs;
    while (!text.empty()) {
        std::size_t end = text.find_first_of(separators);
        std::string_view item = text.substr(0, end);
        // Only the first "=" divides an item: "a=b=c" gives the name a and the value "b=c".
        std::size_t equals = item.find('=');
        pairs.push_back({item.substr(0, equals),
                         equals == std::string_view::npos ? "" : item.substr(equals + 1),
                         equals != std::string_view::npos});
        // A separator at the end adds no empty item, but one at the start or a doubled one does:
        // "a=1&" gives one item, "&a=1" two.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return pairs;
}

Pairs pairs_of(std::string_view text) {
    Pairs pairs;
    for (const RawPair& pair : split_pairs(text)) {
        pairs.emplace_back(std::string(pair.name), std::string(pair.value));
    }
    return pairs;
}

std::optional<Pairs> query_pairs(std::string_view text) {
    constexpr PercentRules kForm{.plus_is_blank = true};
    Pairs query;
    for (const RawPair& pair : split_pairs(text)) {
        // Decoding comes after splitting, so an escaped separator stays data: "a=1%262" gives the
        // value "1&2".
        std::optional<std::string> name = percent_decoded(pair.name, kForm);
        std::optional<std::string> value = percent_decoded(pair.value, kForm);
        if (!name || !value) {
            return std::nullopt;
        }
        if (!name->empty()) {
            query.emplace_back(std::move(*name), std::move(*value));
        }
    }
    return query;
}

}  // namespace zmf::requests
