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

namespace rdgl::station {

namespace {

// Decides whether a request may use the station, by its session, the host name it asks for and the
// origin it comes from. log_in checks a password, slows down addresses that keep failing and hands
// out a random token; cookie_for wraps that for a browser, and allows and log_out find it again in
// the request's headers. Sessions, failure counts and the number of running checks are kept in
// memory under one mutex, so they end with the process. HostNames and same_origin hold no session
// state and work from header text.
constexpr std::string_view kCookieName = "rdgld_session";

// The value of a cookie in a Cookie header ("a=1; rdgld_session=...; b=2").
std::string_view cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        // The '=' must follow the name directly, so "rdgld_session2=x" does not match. The result
        // is a view into the header and lives no longer than it.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    }
    return {};
}

bool sodium_ready() {
    // Initialised once, even when threads race here. sodium_init gives 1 when it was already done,
    // hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

// Takes the mutex twice, to claim a checking slot and to record the result, and leaves it free
// during the slow hash so that other requests go on.
Access::Login Access::log_in(std::string_view password, const std::string& address) {
    using clock = std::chrono::steady_clock;
    {
        std::lock_guard lock(mutex_);
        auto now = clock::now();
        auto failed = failures_.find(address);
        if (failed != failures_.end() && failed->second.until > now) {
            // Rounded up, so 1.2 s left is told as 2 and a wait is never told as 0.
            auto left = std::chrono::ceil<std::chrono::seconds>(failed->second.until - now);
            return {Login::Result::wait, "", static_cast<int>(left.count())};
        }
        if (checking_ >= kChecksAtOnce) {
            return {Login::Result::busy, "", 1};
        }
        ++checking_;
    }
    std::string given(password);
    bool right =
        sodium_ready() && crypto_pwhash_str_verify(hash_.c_str(), given.c_str(), given.size()) == 0;
    sodium_memzero(given.data(), given.size());
    std::unique_lock lock(mutex_);
    // Gives back the slot claimed above, before the right and wrong paths part.
    --checking_;
    auto now = clock::now();
    if (!right) {
        Failures& failed = failures_[address];
        ++failed.count;
        if (failed.count >= kFreeFailures) {
            // The 5th failure gives 1 doubling, 2 s; the 6th 4 s; the 9th 32 s; from the 10th 64
            // s, cut to 60. The cap of 6 also keeps the shift small however high the count goes.
            int doublings = std::min(failed.count - kFreeFailures + 1, 6);
            failed.until = now + std::min<std::chrono::seconds>(
                                     std::chrono::seconds(1) * (1 << doublings), kLongestWait);
        }
        // Copied because the sweep below may erase this very entry: below the 5th failure its
        // until is still the clock's epoch, which counts as past.
        int count = failed.count;
        if (failures_.size() > 10000) {
            std::erase_if(failures_, [&](const auto& f) { return f.second.until < now; });
        }
        // Released before the one-second sleep, which would otherwise hold up every login and
        // session check.
        lock.unlock();
        std::fprintf(stderr, "rdgld: a wrong password from %s (%d in a row)\n", address.c_str(),
                     count);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return {Login::Result::wrong, "", 0};
    }
    failures_.erase(address);
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    // 32 random bytes make 64 hex digits and a closing zero.
    char token[2 * sizeof random + 1];
    sodium_bin2hex(token, sizeof token, random, sizeof random);
    // Expired sessions are swept here, at a successful login; allows refuses them but leaves them
    // in the map.
    std::erase_if(sessions_, [&](const auto& session) { return session.second < now; });
    sessions_[token] = now + session_life_;
    return {Login::Result::opened, std::string(token), 0};
}

namespace {

// The session token a request carries, in its cookie or as a bearer token.
std::string_view token_of(std::string_view cookie, std::string_view authorization) {
    std::string_view token = cookie_value(cookie, kCookieName);
    constexpr std::string_view kBearer = "Bearer ";
    // The cookie comes first: a bearer token counts when the cookie is missing or empty, and the
    // prefix must match in case.
    if (token.empty() && authorization.substr(0, kBearer.size()) == kBearer) {
        token = authorization.substr(kBearer.size());
    }
    return token;
}

}  // namespace

void Access::log_out(std::string_view cookie, std::string_view authorization) {
    std::string_view token = token_of(cookie, authorization);
    std::lock_guard lock(mutex_);
    sessions_.erase(std::string(token));
}

bool Access::allows(std::string_view cookie, std::string_view authorization) {
    if (!needs_login()) {
        return true;
    }
    std::string_view token = token_of(cookie, authorization);
    if (token.empty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    auto session = sessions_.find(std::string(token));
    // The end is fixed at login; use does not extend it.
    if (session == sessions_.end() || session->second < std::chrono::steady_clock::now()) {
        return false;
    }
    return true;
}

std::string Access::cookie_for(const std::string& token, bool secure) const {
    // Max-Age is the session's own life in seconds, 43200 for the default 12 hours, so browser and
    // station drop it at about the same time.
    return std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "") + "; Max-Age=" + std::to_string(session_life_.count());
}

std::string Access::ended_cookie() {
    // Name and Path match cookie_for's, since a browser replaces a cookie only when they agree.
    return std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
}

std::string Access::hash(std::string_view password) {
    if (!sodium_ready()) {
        // Empty means failure. It must not be passed on as a password hash: an Access with an
        // empty hash asks for no login.
        return "";
    }
    char out[crypto_pwhash_STRBYTES];
    std::string given(password);
    if (crypto_pwhash_str(out, given.c_str(), given.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "";
    }
    return out;
}

std::optional<std::string> Access::read_hash(const std::string& path, std::string& error) {
    struct stat st {};
    // Mode 600 or 640 passes, 644 or 660 does not. If stat fails, the open below reports it.
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) != 0) {
        error = "others may read or change the password file '" + path +
                "'; make it readable by the station's user alone (chmod 600, or 640 with the "
                "station's group)";
        return std::nullopt;
    }
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        error = "cannot read the password file '" + path + "'";
        return std::nullopt;
    }
    // Lets a file with CRLF line ends or trailing spaces through.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    if (line.rfind("$argon2", 0) != 0 || line.size() >= crypto_pwhash_STRBYTES) {
        error = "the password file '" + path + "' holds no hash from rdgld --hash-password";
        return std::nullopt;
    }
    return line;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A name as a Host header writes it: an IPv6 address in brackets.
std::string as_host(std::string_view name) {
    // A colon marks IPv6: "::1" becomes "[::1]", the form allows compares with.
    if (name.find(':') == std::string_view::npos) {
        return lower(name);
    }
    std::string bracketed(1, '[');
    bracketed.append(lower(name));
    bracketed.push_back(']');
    return bracketed;
}

bool is_address_literal(const std::string& host) {
    // Sized for IPv6, so it holds the 4 bytes of an IPv4 address as well.
    unsigned char scratch[sizeof(in6_addr)];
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
    any_address_ = listen_host == "0.0.0.0" || listen_host == "::";
}

bool HostNames::allows(std::string_view host) const {
    // The name, less a port of digits.
    std::size_t colon = host.rfind(':');
    // A ']' after the last colon means the colon belongs to the address: "[::1]" is kept whole,
    // while "[::1]:8080" loses its port.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        host = host.substr(0, colon);
    }
    // ":8080" leaves no name; stopping here also keeps back() below off an empty string.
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

bool same_origin(std::string_view origin, std::string_view host) {
    if (origin.empty()) {
        return true;  // not sent by a browser's page of another site
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.substr(0, scheme.size()) == scheme) {
            return !host.empty() && origin.substr(scheme.size()) == host;
        }
    }
    return false;
}

}  // namespace rdgl::station
