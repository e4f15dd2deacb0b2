// Who may use the station.
#include "station/access.hpp"

#include <sodium.h>

#include <fstream>
#include <thread>

namespace rdgl::station {

namespace {

constexpr std::string_view kCookieName = "rdgld_session";

// The value of a cookie in a Cookie header ("a=1; rdgld_session=...; b=2").
std::string_view cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    }
    return {};
}

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::optional<std::string> Access::log_in(std::string_view password) {
    std::string given(password);
    if (!sodium_ready() ||
        crypto_pwhash_str_verify(hash_.c_str(), given.c_str(), given.size()) != 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return std::nullopt;
    }
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    char token[2 * sizeof random + 1];
    sodium_bin2hex(token, sizeof token, random, sizeof random);
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(sessions_, [&](const auto& session) { return session.second < now; });
    sessions_[token] = now + kSessionLife;
    return std::string(token);
}

bool Access::allows(std::string_view cookie, std::string_view authorization) {
    if (!needs_login()) {
        return true;
    }
    std::string_view token = cookie_value(cookie, kCookieName);
    constexpr std::string_view kBearer = "Bearer ";
    if (token.empty() && authorization.substr(0, kBearer.size()) == kBearer) {
        token = authorization.substr(kBearer.size());
    }
    if (token.empty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    auto session = sessions_.find(std::string(token));
    if (session == sessions_.end() || session->second < std::chrono::steady_clock::now()) {
        return false;
    }
    return true;
}

std::string Access::cookie_for(const std::string& token) {
    return std::string(kCookieName) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
           std::to_string(std::chrono::seconds(kSessionLife).count());
}

std::string Access::hash(std::string_view password) {
    if (!sodium_ready()) {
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
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        error = "cannot read the password file '" + path + "'";
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    if (line.rfind("$argon2", 0) != 0 || line.size() >= crypto_pwhash_STRBYTES) {
        error = "the password file '" + path + "' holds no hash from rdgld --hash-password";
        return std::nullopt;
    }
    return line;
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
