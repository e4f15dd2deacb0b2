// Who may use the station.
#include "station/access.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "station/client_address.hpp"

namespace zmf::station {

namespace {

constexpr std::string_view kCookieName = "rdgld_session";

// Each value of a cookie in a Cookie header ("a=1; rdgld_session=...; b=2"), in order: a
// browser may hold two of one name (another path's, an old one), and any may be the live one.
std::vector<std::string_view> cookie_values(std::string_view header, std::string_view name) {
    std::vector<std::string_view> values;
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        // The longer size makes pair[name.size()] a valid index, and the "=" there keeps
        // "rdgld_session2=x" from matching. An empty value is still returned, and live_session()
        // passes over it.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            values.push_back(pair.substr(name.size() + 1));
        }
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    }
    return values;
}

// Every session token a request carries: its cookies' and its bearer token.
std::vector<std::string_view> tokens_of(std::string_view cookie, std::string_view authorization) {
    // Cookies come first and the bearer token last; live_session() relies on this order to tell
    // which kind matched.
    std::vector<std::string_view> tokens = cookie_values(cookie, kCookieName);
    constexpr std::string_view kBearer = "Bearer ";
    if (authorization.substr(0, kBearer.size()) == kBearer) {
        tokens.push_back(authorization.substr(kBearer.size()));
    }
    return tokens;
}

bool sodium_ready() {
    // A static local is initialised once, even with several threads arriving together.
    // sodium_init() gives 1 when the library was started already, so only a negative result is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// What the sessions are kept under: the token's hash, so that neither a lookup's time nor
// the memory of the station gives a token away.
std::string session_key(std::string_view token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The seconds of waiting that count wrong passwords past the free ones earn: 2, 4, 8, ...
// up to the longest.
std::chrono::seconds wait_for_failures(int count, int free) {
    // Needs count >= free. The first counted failure gives one doubling, 2 seconds, the next 4;
    // from six doublings on it stays at 64 seconds, unless kLongestWait is shorter.
    int doublings = std::min(count - free + 1, 6);
    return std::min<std::chrono::seconds>(std::chrono::seconds(1) * (1 << doublings),
                                          Access::kLongestWait);
}

constexpr std::size_t kMostRemembered = 10000;  // addresses, networks and sessions each

}  // namespace

// The caller holds mutex_. Stale entries are swept only once a map has over 5000, so that a small
// map costs nothing.
void Access::forget_old(Clock::time_point now) {
    auto stale = [&](const auto& f) { return f.second.last + kFailureMemory < now; };
    if (failures_.size() > kMostRemembered / 2) {
        std::erase_if(failures_, stale);
    }
    if (network_failures_.size() > kMostRemembered / 2) {
        std::erase_if(network_failures_, stale);
    }
    // Still too many (a network of endless addresses): the oldest go first.
    for (auto* kept : {&failures_, &network_failures_}) {
        // This runs before count_failure() adds its entries, so a map may hold 10001 until the
        // next failure.
        while (kept->size() > kMostRemembered) {
            kept->erase(std::min_element(
                kept->begin(), kept->end(),
                [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
        }
    }
    if (logged_in_from_.size() > kMostRemembered) {
        std::erase_if(logged_in_from_,
                      [&](const auto& a) { return a.second + kSessionLife < now; });
    }
}

// Counts one wrong password against the address and against its network, each with its own
// threshold, and returns the address's count. The caller holds mutex_.
int Access::count_failure(const std::string& address, Clock::time_point now) {
    forget_old(now);
    Failures& failed = failures_[address];
    // A quiet spell longer than kFailureMemory starts the count afresh and drops the wait with it.
    if (failed.last + kFailureMemory < now) {
        failed = {};
    }
    ++failed.count;
    failed.last = now;
    if (failed.count >= kFreeFailures) {
        failed.until = now + wait_for_failures(failed.count, kFreeFailures);
    }
    // Counting by network as well catches guesses spread over many neighbouring addresses, each of
    // which would stay within its own free tries.
    Failures& network = network_failures_[network_of(address)];
    if (network.last + kFailureMemory < now) {
        network = {};
    }
    ++network.count;
    network.last = now;
    if (network.count >= kFreeFailuresPerNetwork) {
        network.until = now + wait_for_failures(network.count, kFreeFailuresPerNetwork);
    }
    return failed.count;
}

// Works in three steps: under the lock it looks at the waits and takes a checking slot, without
// the lock it verifies the password, which is slow on purpose, and under the lock again it counts
// the failure or opens a session.
Access::Login Access::log_in(std::string_view password, const std::string& address) {
    {
        std::lock_guard lock(mutex_);
        auto now = Clock::now();
        auto recent = [&](const std::map<std::string, Failures>& kept, const std::string& key) {
            auto found = kept.find(key);
            // An entry older than kFailureMemory counts as none, since forget_old() may not have
            // swept it yet. The pointers hold only while the lock does.
            return found != kept.end() && found->second.last + kFailureMemory >= now
                       ? &found->second
                       : nullptr;
        };
        const Failures* own = recent(failures_, address);
        const Failures* network = recent(network_failures_, network_of(address));
        auto known = logged_in_from_.find(address);
        // An address that logged in well before is not held by its neighbours' guessing.
        bool trusted = known != logged_in_from_.end() && known->second + kSessionLife >= now;
        // The clock's epoch stands for no wait, as it lies before now.
        Clock::time_point until = own != nullptr ? own->until : Clock::time_point{};
        if (network != nullptr && !trusted) {
            until = std::max(until, network->until);
        }
        if (until > now) {
            // Rounded up: with 1.2 seconds left the caller is told 2, as 1 would send it back too
            // early.
            auto left = std::chrono::ceil<std::chrono::seconds>(until - now);
            return {Login::Result::wait, "", static_cast<int>(left.count())};
        }
        // The last slot is kept for callers without recent failures. With a limit of 4 and 3
        // checks running, a caller who has failed is told busy while a clean one still gets in.
        bool clean = own == nullptr && (network == nullptr || trusted);
        if (checking_ >= (clean ? kChecksAtOnce : kChecksAtOnce - 1)) {
            return {Login::Result::busy, "", 1};
        }
        ++checking_;
    }
    std::string given(password);
    bool right =
        sodium_ready() && crypto_pwhash_str_verify(hash_.c_str(), given.c_str(), given.size()) == 0;
    // Unlike a plain memset, this wipe is not dropped by the optimiser. It clears the copy only;
    // the caller's own buffer is the caller's concern.
    sodium_memzero(given.data(), given.size());
    std::unique_lock lock(mutex_);
    --checking_;
    // Read anew, because the verification took time and waits and session ends count from here.
    auto now = Clock::now();
    if (!right) {
        int count = count_failure(address, now);
        // Released before the message and the sleep, which would otherwise hold up every request
        // that needs mutex_. The checking slot was given back above, so the sleep does not occupy
        // one either.
        lock.unlock();
        std::fprintf(stderr, "rdgld: a wrong password from %s (%d in a row)\n", address.c_str(),
                     count);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return {Login::Result::wrong, "", 0};
    }
    // A right password clears the address's failures but leaves its network's count, to which
    // other addresses add.
    failures_.erase(address);
    logged_in_from_[address] = now;
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    // Two hex digits for each of the 32 bytes and the closing zero: 65 characters.
    char token[2 * sizeof random + 1];
    sodium_bin2hex(token, sizeof token, random, sizeof random);
    std::erase_if(sessions_, [&](const auto& session) { return session.second.ends < now; });
    // Makes room for the one about to be added: at 10000 sessions the one that ends soonest goes.
    while (sessions_.size() >= kMostRemembered) {
        sessions_.erase(std::min_element(
            sessions_.begin(), sessions_.end(),
            [](const auto& a, const auto& b) { return a.second.ends < b.second.ends; }));
    }
    // Only the hash is kept, so the token returned below is the one copy the caller can ever get.
    sessions_[session_key(token)] = Session{now + session_life_, now};
    return {Login::Result::opened, std::string(token), 0};
}

void Access::log_out(std::string_view cookie, std::string_view authorization) {
    std::lock_guard lock(mutex_);
    // Ends the session of each token carried, not just the first live one, so that no second
    // cookie keeps the browser logged in. An unknown token erases nothing.
    for (std::string_view token : tokens_of(cookie, authorization)) {
        sessions_.erase(session_key(token));
    }
}

// The caller holds mutex_, and the pointer is good until that session is erased. from_cookie is
// set only when a session is found.
Access::Session* Access::live_session(std::string_view cookie, std::string_view authorization,
                                      Clock::time_point now, bool& from_cookie) {
    std::vector<std::string_view> tokens = tokens_of(cookie, authorization);
    std::size_t from_cookies = cookie_values(cookie, kCookieName).size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].empty()) {
            continue;
        }
        auto session = sessions_.find(session_key(tokens[i]));
        if (session != sessions_.end() && session->second.ends >= now) {
            // With two cookies and a bearer token, indexes 0 and 1 are cookies and 2 is the
            // bearer.
            from_cookie = i < from_cookies;
            return &session->second;
        }
    }
    return nullptr;
}

bool Access::allows(std::string_view cookie, std::string_view authorization) {
    if (!needs_login()) {
        return true;
    }
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    bool from_cookie = false;
    Session* session = live_session(cookie, authorization, now, from_cookie);
    if (session == nullptr) {
        return false;
    }
    // Each allowed request moves the end a full session life ahead, so a session ends only after
    // that long without use.
    session->ends = now + session_life_;
    return true;
}

// allows() prolongs the session at the station, but the browser counts Max-Age from when it got
// the cookie; without a new one it would drop a session still in use.
std::optional<std::string> Access::renewed_cookie(std::string_view cookie,
                                                  std::string_view authorization, bool secure) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    bool from_cookie = false;
    Session* session = live_session(cookie, authorization, now, from_cookie);
    // At most one new cookie a day for a session, and none for a bearer token, which no browser
    // keeps.
    if (session == nullptr || !from_cookie ||
        session->cookie_given + std::chrono::hours(24) > now) {
        return std::nullopt;
    }
    session->cookie_given = now;
    for (std::string_view token : cookie_values(cookie, kCookieName)) {
        auto found = sessions_.find(session_key(token));
        // Compares entries by address to find which cookie belongs to this session, since another
        // of the same name may be dead or open a different one.
        if (found != sessions_.end() && &found->second == session) {
            return cookie_for(std::string(token), secure);
        }
    }
    return std::nullopt;
}

std::string Access::cookie_for(const std::string& token, bool secure) const {
    // HttpOnly hides the token from page scripts, and SameSite=Strict keeps browsers from sending
    // it with requests that other sites start.
    return std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "") + "; Max-Age=" + std::to_string(session_life_.count());
}

std::string Access::ended_cookie() {
    // Name and Path must match those of cookie_for(), or the browser would keep the old cookie;
    // Max-Age=0 removes it.
    return std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
}

zmf::io::Result<std::string> Access::hash(std::string_view password) {
    if (!sodium_ready()) {
        return zmf::io::Status::failure("the password cannot be hashed: libsodium cannot start");
    }
    char out[crypto_pwhash_STRBYTES];
    std::string given(password);
    // The result carries its own salt and cost settings, so log_in() can verify against the string
    // alone, and hashing one password twice gives different strings.
    if (crypto_pwhash_str(out, given.c_str(), given.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return zmf::io::Status::failure("the password cannot be hashed: too little memory");
    }
    return std::string(out);
}

zmf::io::Result<std::string> Access::read_hash(const std::string& path) {
    struct stat st {};
    // The group may read but not write, which lets mode 640 through. A failing stat() is passed
    // over here, as opening the file below then reports it.
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) != 0) {
        return zmf::io::Status::failure(
            "others may read or change the password file '" + path +
                "'; make it readable by the station's user alone (chmod 600, or 640 with the "
                "station's group)",
            zmf::io::Fault::refused);
    }
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return zmf::io::Status::failure("cannot read the password file '" + path + "'");
    }
    // An editor may have left a carriage return or spaces, which would spoil the verification.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    // crypto_pwhash_STRBYTES counts the closing zero, so a real hash is shorter than it.
    if (line.rfind("$argon2", 0) != 0 || line.size() >= crypto_pwhash_STRBYTES) {
        return zmf::io::Status::failure("the password file '" + path +
                                        "' holds no hash from rdgld --hash-password");
    }
    return line;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Goes through unsigned char because tolower() is undefined for negative values, which a char
    // above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A name as a Host header writes it: an IPv6 address in brackets.
std::string as_host(std::string_view name) {
    // A colon is taken to mean IPv6, so "::1" becomes "[::1]". Names must therefore come without a
    // port.
    if (name.find(':') == std::string_view::npos) {
        return lower(name);
    }
    std::string bracketed(1, '[');
    bracketed.append(lower(name));
    bracketed.push_back(']');
    return bracketed;
}

bool is_address_literal(const std::string& host) {
    unsigned char scratch[sizeof(in6_addr)];
    // inet_pton() knows no brackets, so they are cut off first; the size test turns away "[]".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), scratch) == 1;
    }
    return inet_pton(AF_INET, host.c_str(), scratch) == 1;
}

}  // namespace

HostNames::HostNames(const std::string& listen_host, const std::vector<std::string>& server_names) {
    for (std::string_view name : {"localhost", "127.0.0.1", "::1"}) {
        names_.push_back(as_host(name));
    }
    names_.push_back(as_host(listen_host));
    for (const std::string& name : server_names) {
        names_.push_back(as_host(name));
    }
    // Listening on every address, the station cannot list them all in names_, so allows() judges
    // address literals by their form instead.
    any_address_ = listen_host == "0.0.0.0" || listen_host == "::";
}

// A foreign name pointed at this machine still shows in the Host header, which is why only the
// names gathered above pass.
bool HostNames::allows(std::string_view host) const {
    // The name, less a port of digits.
    std::size_t colon = host.rfind(':');
    // A colon with a "]" after it belongs to an IPv6 address: "[::1]" has no port, while
    // "[::1]:8470" has 8470.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        host = host.substr(0, colon);
    }
    // ":8470" ends here; name.back() below also needs at least one character.
    if (host.empty()) {
        return false;
    }
    std::string name = lower(host);
    if (name.back() == '.') {
        name.pop_back();  // "localhost." is localhost
    }
    // An address literal cannot be rebound to the station: where it listens on every
    // address, whichever one a person typed is the station's.
    if (any_address_ && is_address_literal(name)) {
        return true;
    }
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

namespace {

// A Host header's value as an origin compares it: lower case, without the trailing dot of
// its name ("Plotter.LAN.:8470" is "plotter.lan:8470").
std::string host_as_origin(std::string_view host) {
    std::string out = lower(host);
    std::size_t colon = out.rfind(':');
    // The same bracket rule as in HostNames::allows(), but here the port stays, because it is part
    // of an origin.
    std::size_t name_end = colon != std::string::npos && out.find(']', colon) == std::string::npos
                               ? colon
                               : out.size();
    if (name_end > 0 && out[name_end - 1] == '.') {
        out.erase(name_end - 1, 1);
    }
    return out;
}

}  // namespace

// Compares name and port but not the scheme, which a Host header does not tell.
bool same_origin(std::string_view origin, std::string_view host) {
    if (origin.empty()) {
        return true;  // not sent by a browser's page of another site
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.substr(0, scheme.size()) == scheme) {
            return !host.empty() &&
                   host_as_origin(origin.substr(scheme.size())) == host_as_origin(host);
        }
    }
    // "null", which browsers send for a page without an origin of its own, ends here as foreign.
    return false;
}

// Asks three headers in turn. One that is missing says nothing, so a request with none of them, as
// a command-line tool sends it, is not from another site.
bool from_other_site(const SiteHeaders& site, std::string_view host) {
    if (!same_origin(site.origin, host)) {
        return true;
    }
    std::string fetch = lower(site.fetch_site);
    // "none" is a request the person started, by typing the address or from a bookmark;
    // "same-site" is refused along with "cross-site".
    if (!fetch.empty() && fetch != "same-origin" && fetch != "none") {
        return true;
    }
    if (!site.referer.empty()) {
        // The page that asked: its scheme and host, without its path.
        std::string_view referer = site.referer;
        std::size_t scheme_end = referer.find("://");
        if (scheme_end == std::string_view::npos) {
            return true;
        }
        std::size_t path = referer.find_first_of("/?#", scheme_end + 3);
        return !same_origin(referer.substr(0, path), host);
    }
    return false;
}

}  // namespace zmf::station
