// Who a request comes from: the peer's address, or, from a reverse proxy the settings trust,
// the address that proxy names in X-Forwarded-For; and the network of an address (its /24
// for IPv4, its /64 for IPv6), by which connections and wrong passwords are counted as well
// as by the address, since one machine may hold many addresses of its network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmf::station {

// An address in its one written form ("192.0.2.7", "2001:db8::1"; an IPv4 address mapped
// into IPv6 as the IPv4 one), from a text that may bracket an IPv6 address; nothing where the
// text is no address.
std::optional<std::string> normal_address(std::string_view text);

// The network an address is counted in: "192.0.2.0/24", "2001:db8:0:1::/64".
std::string network_of(const std::string& address);

// A client as the limits count it.
struct Client {
    std::string address;
    std::string network;
};

Client client_at(const std::string& address);

class TrustedProxies {
  public:
    TrustedProxies() = default;
    // Addresses in their written form (normal_address's).
    explicit TrustedProxies(std::vector<std::string> addresses)
        : addresses_(std::move(addresses)) {}

    bool trusts(const std::string& address) const;
    bool empty() const { return addresses_.empty(); }

    // The client of a request from peer: the peer itself unless it is a trusted proxy; then,
    // walking X-Forwarded-For from its end (each value of the header in order, commas
    // between), the first address that no trusted proxy added. An entry that is no address
    // ends the walk at the last address that was one: what a client wrote itself before the
    // proxies' entries is never believed.
    std::string client_of(const std::string& peer,
                          const std::vector<std::string_view>& forwarded_for) const;

  private:
    std::vector<std::string> addresses_;
};

}  // namespace zmf::station
