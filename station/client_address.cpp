// Clients' addresses and networks, and the proxies that may name them.
#include "station/client_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace zmf::station {

namespace {

// Narrows the view over the caller's text and copies nothing; a text of blanks alone comes back
// empty.
std::string_view without_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// The text is parsed to bytes and printed again, so different spellings of one address give one
// string, which trusts() needs because it compares text.
std::optional<std::string> normal_address(std::string_view text) {
    text = without_blanks(text);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    // INET6_ADDRSTRLEN counts the closing NUL, so the longest text let through still leaves room
    // for one.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) {
        return std::nullopt;
    }
    // inet_pton needs a closing NUL, which a string_view does not promise.
    std::string given(text);
    char written[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, given.c_str(), &v4) == 1) {
        return inet_ntop(AF_INET, &v4, written, sizeof written);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, given.c_str(), &v6) != 1) {
        return std::nullopt;
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, written, sizeof written);
    }
    return inet_ntop(AF_INET6, &v6, written, sizeof written);
}

std::string network_of(const std::string& address) {
    char written[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        v4.s_addr &= htonl(0xffffff00u);
        return std::string(inet_ntop(AF_INET, &v4, written, sizeof written)) + "/24";
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        std::memset(v6.s6_addr + 8, 0, 8);
        return std::string(inet_ntop(AF_INET6, &v6, written, sizeof written)) + "/64";
    }
    return address;  // no address (a test's name): its own network
}

Client client_at(const std::string& address) {
    return {address, network_of(address)};
}

bool TrustedProxies::trusts(const std::string& address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

std::string TrustedProxies::client_of(const std::string& peer,
                                      const std::vector<std::string_view>& forwarded_for) const {
    if (!trusts(peer)) {
        return peer;
    }
    std::vector<std::string_view> entries;
    for (std::string_view value : forwarded_for) {
        while (true) {
            std::size_t comma = value.find(',');
            // An empty entry, as between two commas, is kept: it is no address and so ends the
            // walk below.
            entries.push_back(without_blanks(value.substr(0, comma)));
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
    }
    std::string client = peer;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        std::optional<std::string> address = normal_address(*entry);
        if (!address) {
            break;
        }
        client = *address;
        if (!trusts(client)) {
            break;
        }
    }
    return client;
}

}  // namespace zmf::station
