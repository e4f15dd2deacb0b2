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
#include <vector>

#include "io/result.hpp"

namespace zmf::station {

class Access {
  public:
    // A session lasts this long from its last use, until a logout ends it.
    static constexpr std::chrono::hours kSessionLife{24 * 30};

    // Everyone may use the station.
    Access() = default;
    // A login with the password that password_hash (crypto_pwhash_str's form) stands for,
    // opening sessions of session_life.
    explicit Access(std::string password_hash,
                    std::chrono::seconds session_life = std::chrono::seconds(kSessionLife))
        : hash_(std::move(password_hash)), session_life_(session_life) {}

    bool needs_login() const { return !hash_.empty(); }

    // At most this many password checks run at once (each takes 64 MiB), and the last of
    // them only for an address with no recent wrong password from it or its network, so that
    // guessers cannot keep the owner from logging in. After kFreeFailures wrong passwords from
    // one address, or kFreeFailuresPerNetwork from one network (its /24 or /64), the address
    // (or every address of that network but one that logged in well before) waits 2 s before
    // it may try again, and twice as long after each further one, up to a minute. A wrong
    // password is remembered for kFailureMemory.
    static constexpr int kChecksAtOnce = 2;
    static constexpr int kFreeFailures = 5;
    static constexpr int kFreeFailuresPerNetwork = 20;
    static constexpr std::chrono::seconds kLongestWait{60};
    static constexpr std::chrono::hours kFailureMemory{1};

    struct Login {
        enum class Result { opened, wrong, busy, wait } result = Result::wrong;
        std::string token;     // the new session's, when opened
        int wait_seconds = 0;  // before the address may try again, when wait or busy
    };
    // A login from a client's address: a new session for the right password; a wrong one is
    // answered after a second, and counted against the address and its network.
    Login log_in(std::string_view password, const std::string& address);
    // Ends every session the request carries.
    void log_out(std::string_view cookie, std::string_view authorization);
    // Whether the request's Cookie (any of its sessions' cookies) or Authorization header
    // carries a live session (always true without a password); a session used lives on.
    bool allows(std::string_view cookie, std::string_view authorization);
    // The Set-Cookie header's value that gives the live session of the request's cookie its
    // whole life again in the browser, where that was last done more than a day ago.
    std::optional<std::string> renewed_cookie(std::string_view cookie,
                                              std::string_view authorization, bool secure);
    // The Set-Cookie header's value for a session (Secure where the request came over TLS),
    // and the one that ends it in the browser.
    std::string cookie_for(const std::string& token, bool secure) const;
    static std::string ended_cookie();

    // A salted, slow hash of a password, for --password-file.
    static zmf::io::Result<std::string> hash(std::string_view password);
    // Reads a password file: its first line is the hash. A failure, with why, when it is not
    // one, or when others than its owner and group may read it.
    static zmf::io::Result<std::string> read_hash(const std::string& path);

  private:
    using Clock = std::chrono::steady_clock;
    struct Failures {
        int count = 0;
        Clock::time_point until{};  // no login before this
        Clock::time_point last{};   // the latest wrong password
    };
    struct Session {
        Clock::time_point ends;
        Clock::time_point cookie_given;
    };
    // The session found by one of the request's tokens, or none (under the mutex).
    Session* live_session(std::string_view cookie, std::string_view authorization,
                          Clock::time_point now, bool& from_cookie);
    // Counts a wrong password (under the mutex); the count from the address.
    int count_failure(const std::string& address, Clock::time_point now);
    void forget_old(Clock::time_point now);

    std::string hash_;
    std::chrono::seconds session_life_{kSessionLife};
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;                  // by the hash of the token
    int checking_ = 0;                                         // password checks running
    std::map<std::string, Failures> failures_;                 // by address
    std::map<std::string, Failures> network_failures_;         // by network
    std::map<std::string, Clock::time_point> logged_in_from_;  // addresses, by the last login
};

// What tells a browser's request from another site's page: its Origin, its Sec-Fetch-Site
// and its Referer (each empty where not sent).
struct SiteHeaders {
    std::string origin;
    std::string fetch_site;
    std::string referer;
};

// Whether a request was made by a page of another site than the station it was sent to
// (its Host): an Origin of another, a Sec-Fetch-Site other than same-origin or none (a
// person's own typing or bookmark), or a Referer of another page. A program sends none.
bool from_other_site(const SiteHeaders& site, std::string_view host);

// The host names a station answers to: its listen address, localhost, 127.0.0.1, [::1] and
// the names of its configuration; any address literal too where it listens on every
// address. A request for another name (a page of a rebound name) is refused.
class HostNames {
  public:
    HostNames(const std::string& listen_host, const std::vector<std::string>& server_names);
    // Whether a Host header ("name", "name:port", "[v6]:port") names the station.
    bool allows(std::string_view host) const;

  private:
    std::vector<std::string> names_;  // lower case, IPv6 in brackets
    bool any_address_ = false;
};

// Whether a request's Origin header (empty when it has none) names the host it was sent to
// (its Host header, a trailing dot of its name left out): a page of the station itself.
bool same_origin(std::string_view origin, std::string_view host);

}  // namespace zmf::station
