// Who may use the station: without a password (on a loopback address only, which the start
// checks) everyone; with one, a session that a login with the password opened, carried in an
// HttpOnly, SameSite=Strict cookie or as a bearer token. A request that changes anything must
// come from the station's own page, never from another site's.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rdgl::station {

class Access {
  public:
    static constexpr std::chrono::hours kSessionLife{12};

    // Everyone may use the station.
    Access() = default;
    // A login with the password that password_hash (crypto_pwhash_str's form) stands for.
    explicit Access(std::string password_hash) : hash_(std::move(password_hash)) {}

    bool needs_login() const { return !hash_.empty(); }
    // A new session's token for the right password, or nothing after a wait: a wrong
    // password is answered slowly.
    std::optional<std::string> log_in(std::string_view password);
    // Whether the request's Cookie or Authorization header carries a live session (always
    // true without a password).
    bool allows(std::string_view cookie, std::string_view authorization);
    // The Set-Cookie header's value for a session.
    static std::string cookie_for(const std::string& token);

    // A salted, slow hash of a password, for --password-file; empty when it cannot be made.
    static std::string hash(std::string_view password);
    // Reads a password file: its first line is the hash. Nothing, with why, when it is not
    // one.
    static std::optional<std::string> read_hash(const std::string& path, std::string& error);

  private:
    std::string hash_;
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> sessions_;
};

// Whether a request's Origin header (empty when it has none) names the host it was sent to
// (its Host header): a page of the station itself.
bool same_origin(std::string_view origin, std::string_view host);

}  // namespace rdgl::station
