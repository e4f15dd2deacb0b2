// Who and what the station answers: only its own host names (a rebound name's page gets
// nothing, GET or POST, with a password or without), only its own pages' changes, logins
// that cost little and slow down guessing, connections that cannot hold it up, and uploads
// checked before their bodies come.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "station/access.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zmf::station::Access;
using Clock = std::chrono::steady_clock;

std::vector<std::string> station_args(const fs::path& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--state", (dir / "state").string(), "--config", "/dev/null"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

long peak_memory_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(StationAccess, OnlyItsOwnHostNamesAreAnswered) {
    fs::path dir = scratch_dir("station_host_names");
    fs::path hash = password_file(dir, "correct horse");
    for (bool with_password : {false, true}) {
        std::vector<std::string> more{"--server-name", "Plotter.LAN"};
        if (with_password) {
            more.insert(more.end(), {"--password-file", hash.string()});
        }
        RunningStation station(dir, station_args(dir, more));
        std::string own = "127.0.0.1:" + std::to_string(station.port());
        const struct {
            const char* method;
            std::string target;
            std::string host;
            int status;  // 0: anything but 421
        } cases[] = {
            {"GET", "/api/jobs", "evil.example:" + std::to_string(station.port()), 421},
            {"POST", "/api/jobs?plotter=desk", "evil.example", 421},
            {"GET", "/", "127.0.0.1.evil.example", 421},
            {"GET", "/", "", 421},
            {"GET", "/", "localhost:1:2", 421},
            // An address literal cannot be rebound, but on loopback it is not the station's.
            {"GET", "/", "192.0.2.2", 421},
            {"GET", "/", "[2001:db8::1]:8470", 421},
            {"GET", "/", "localhost.:" + std::to_string(station.port()), 0},
            {"GET", "/", "plotter.lan.", 0},
            {"GET", "/", own, 0},
            {"GET", "/", "localhost:" + std::to_string(station.port()), 0},
            {"GET", "/", "[::1]:8470", 0},
            {"GET", "/", "plotter.lan", 0},
            {"GET", "/", "PLOTTER.lan:443", 0},
        };
        for (const auto& c : cases) {
            HttpReply reply =
                http_request(station.port(), c.method, c.target, "", {{"Host", c.host}});
            if (c.status == 0) {
                EXPECT_NE(reply.status, 421) << c.method << " " << c.host;
                EXPECT_NE(reply.status, 0) << c.method << " " << c.host;
            } else {
                EXPECT_EQ(reply.status, c.status)
                    << c.method << " " << c.host << " password " << with_password;
            }
        }
    }
    remove_scratch_dir(dir);
}

TEST(StationAccess, AChangeIsTakenOnlyFromThePagesOwnWholeOrigin) {
    fs::path dir = scratch_dir("station_origins");
    RunningStation station(dir, station_args(dir));
    ASSERT_TRUE(station.ok());
    std::string own = "127.0.0.1:" + std::to_string(station.port());
    const struct {
        std::string origin;
        int status;
    } cases[] = {
        {"http://" + own, 404},  // no job 1: the request was taken
        {"", 404},               // not from a page (curl, a script)
        {"http://" + own + ".evil.example", 403},
        {"http://evil.example", 403},
        {"http://127.0.0.1", 403},
        {"null", 403},
        {"ftp://" + own, 403},
    };
    for (const auto& c : cases) {
        Headers headers;
        if (!c.origin.empty()) {
            headers.emplace_back("Origin", c.origin);
        }
        EXPECT_EQ(http_request(station.port(), "POST", "/api/jobs/1/plot", "", headers).status,
                  c.status)
            << c.origin;
    }
    remove_scratch_dir(dir);
}

TEST(StationAccess, ASessionEndsWithItsLifeOrALogout) {
    zmf::io::Result<std::string> hash = zmf::station::Access::hash("correct horse");
    ASSERT_TRUE(hash.ok()) << hash.message();
    zmf::station::Access access(hash.value(), std::chrono::seconds(1));
    auto opened = access.log_in("correct horse", "127.0.0.1");
    ASSERT_EQ(opened.result, zmf::station::Access::Login::Result::opened);
    std::string bearer = "Bearer " + opened.token;
    EXPECT_TRUE(access.allows("", bearer));
    EXPECT_TRUE(access.allows("a=1; rdgld_session=" + opened.token, ""));
    EXPECT_FALSE(access.allows("", "Bearer " + opened.token + "x"));
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(access.allows("", bearer)) << "an expired session is no session";

    auto again = access.log_in("correct horse", "127.0.0.1");
    ASSERT_EQ(again.result, zmf::station::Access::Login::Result::opened);
    access.log_out("rdgld_session=" + again.token, "");
    EXPECT_FALSE(access.allows("", "Bearer " + again.token));
}

TEST(StationAccess, WrongPasswordsAreSlowedDownAndCostLittleMemory) {
    fs::path dir = scratch_dir("station_logins");
    fs::path hash = password_file(dir, "correct horse");
    RunningStation station(dir, station_args(dir, {"--password-file", hash.string()}));
    // Sixty-four wrong logins at once: at most two are checked at a time, the rest told to
    // try again; the station's memory stays small.
    std::vector<std::thread> guessers;
    // (From four addresses, sixteen each: as many as one address may open at once.)
    std::atomic<int> refused{0}, wrong{0};
    for (int i = 0; i < 64; ++i) {
        guessers.emplace_back([&, i] {
            std::string body = "{\"password\":\"guess" + std::to_string(i) + "\"}";
            std::string answer =
                raw_exchange(station.port(),
                             "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body,
                             "127.0.0." + std::to_string(10 + i / 16));
            bool busy = answer.rfind("HTTP/1.1 429", 0) == 0;
            (busy ? refused : wrong) += 1;
            EXPECT_TRUE(busy || answer.rfind("HTTP/1.1 401", 0) == 0) << answer;
        });
    }
    for (std::thread& t : guessers) {
        t.join();
    }
    EXPECT_GT(refused.load(), 0) << "more than two checks at once are refused";
    long peak = peak_memory_kib(station.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 256 * 1024) << "KiB at the peak";

    // After five wrong ones from this address, it waits: the right password too.
    for (int i = 0; i < Access::kFreeFailures; ++i) {
        if (http_request(station.port(), "POST", "/api/login", "{\"password\":\"x\"}").status ==
            429) {
            break;
        }
    }
    HttpReply held =
        http_request(station.port(), "POST", "/api/login", "{\"password\":\"correct horse\"}");
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_FALSE(held.headers["retry-after"].empty());
    EXPECT_NE(held.body.find("\"code\":\"login_wait\""), std::string::npos) << held.body;

    // The login over a TLS proxy the station trusts gets a Secure cookie; the logout ends it.
    // (This password's file was written on another system: its CR LF is no part of it.)
    fs::path other_dir = scratch_dir("station_logins_tls");
    fs::path crlf_hash = password_file(other_dir, "correct horse", "\r\n");
    RunningStation fresh(other_dir, station_args(other_dir, {"--password-file", crlf_hash.string(),
                                                             "--trusted-proxy", "127.0.0.1"}));
    HttpReply tls =
        http_request(fresh.port(), "POST", "/api/login", "{\"password\":\"correct horse\"}",
                     {{"X-Forwarded-Proto", "https"}});
    ASSERT_EQ(tls.status, 200) << tls.body;
    std::string cookie = tls.headers["set-cookie"];
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
    std::string session = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(http_request(fresh.port(), "GET", "/api/jobs", "", {{"Cookie", session}}).status,
              200);
    HttpReply out = http_request(fresh.port(), "POST", "/api/logout", "", {{"Cookie", session}});
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.headers["set-cookie"].find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(http_request(fresh.port(), "GET", "/api/jobs", "", {{"Cookie", session}}).status,
              401);
    remove_scratch_dir(dir);
    fs::remove_all(other_dir);
}

TEST(StationAccess, AnswersSayWhatTheyAreAndBrokenRequestsAreRefused) {
    fs::path dir = scratch_dir("station_answers");
    RunningStation station(dir, station_args(dir));
    ASSERT_TRUE(station.ok());
    std::string own = "Host: 127.0.0.1:" + std::to_string(station.port()) + "\r\n";
    HttpReply jobs = station.get("/api/jobs");
    EXPECT_EQ(jobs.headers["x-content-type-options"], "nosniff");
    std::string head =
        raw_exchange(station.port(), "HEAD / HTTP/1.1\r\n" + own + "Connection: close\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: "), std::string::npos) << head;
    EXPECT_EQ(head.find("<html"), std::string::npos) << "HEAD has no body";
    std::string broken = raw_exchange(station.port(), "GET / HTTP/1.1\r\nHost none\r\n\r\n");
    EXPECT_EQ(broken.rfind("HTTP/1.1 400", 0), 0u) << broken;
    remove_scratch_dir(dir);
}

// Hundreds of idle or slow connections from other addresses hold nobody up: the plot's
// Pause and Stop are answered at once, the longest waiting connections make room for new
// ones, and a half-sent header is not waited for.
TEST(StationAccess, IdleAndSlowConnectionsHoldNobodyUp) {
    fs::path dir = scratch_dir("station_idle_connections");
    PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 800;
    SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    // A station with a password, driven by a logged-in client.
    fs::path hash = password_file(dir, "correct horse");
    RunningStation station(
        dir, station_args(dir, {"--plotter", "desk=rdgl:" + plotter.port() + "?handshake=query",
                                "--password-file", hash.string()}));
    HttpReply login =
        http_request(station.port(), "POST", "/api/login", "{\"password\":\"correct horse\"}");
    ASSERT_EQ(login.status, 200) << login.body;
    std::string cookie = login.headers["set-cookie"];
    const Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    auto logged_in = [&](const std::string& method, const std::string& target,
                         const std::string& body = "") {
        return http_request(station.port(), method, target, body, session);
    };
    std::string stream;
    for (int i = 0; i < 600; ++i) {
        stream += "PU" + std::to_string(i) + ",0;PD" + std::to_string(i) + ",100;";
    }
    HttpReply made =
        logged_in("POST", "/api/jobs?plotter=desk&name=slow", "IN;SP1;" + stream + "PU;");
    ASSERT_EQ(made.status, 201) << made.body;
    for (int i = 0; i < 200; ++i) {
        if (logged_in("GET", "/api/jobs/1").body.find("\"state\":\"ready\"") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(logged_in("POST", "/api/jobs/1/plot").status, 200);

    // From 33 machines, 16 connections each, every other one with half a header: past the
    // 512 the station takes at once, each newcomer takes the place of the one that has waited
    // longest; from one address, past its 16, of that address's longest waiting.
    std::vector<int> idle;
    for (int machine = 1; idle.size() < 520; ++machine) {
        for (int i = 0; i < 16 && idle.size() < 520; ++i) {
            int fd = connect_from("127.0." + std::to_string(machine) + ".2", station.port());
            ASSERT_GE(fd, 0);
            if (i % 2 == 1) {
                ASSERT_TRUE(send_all(fd, "GET /api/jobs HTTP/1.1\r\nHost: 127"));
            }
            idle.push_back(fd);
        }
    }
    EXPECT_TRUE(closed_within(idle[0], 5s)) << "the longest waiting makes room";
    EXPECT_FALSE(closed_within(idle.back(), 300ms)) << "the newcomer is not refused";
    int extra = connect_from("127.0.20.2", station.port());
    EXPECT_TRUE(closed_within(idle[19 * 16], 5s)) << "the address's longest waiting makes room";
    EXPECT_FALSE(closed_within(extra, 300ms));
    close(extra);

    auto asked = Clock::now();
    HttpReply pause = logged_in("POST", "/api/jobs/1/pause");
    EXPECT_EQ(pause.status, 202) << pause.body;
    EXPECT_LT(Clock::now() - asked, 1s);
    asked = Clock::now();
    HttpReply stop = logged_in("POST", "/api/jobs/1/stop");
    EXPECT_TRUE(stop.status == 202 || stop.status == 409) << stop.body;
    EXPECT_LT(Clock::now() - asked, 1s);

    // The half headers' deadline (10 s) and the idle ones' end them all.
    EXPECT_TRUE(closed_within(idle[101], 12s)) << "a half-sent header is not waited for";
    EXPECT_TRUE(closed_within(idle[100], 3s)) << "an idle connection is closed";

    // Closed with connections still coming and open: every client's thread ends first.
    std::vector<int> late;
    for (int i = 0; i < 100; ++i) {
        late.push_back(connect_from("127.0.0." + std::to_string(100 + i / 10), station.port()));
    }
    auto asked_to_end = Clock::now();
    EXPECT_EQ(station.stop(), 0) << "a clean end, under the sanitizers too";
    EXPECT_LT(Clock::now() - asked_to_end, 5s);
    for (int fd : idle) {
        close(fd);
    }
    for (int fd : late) {
        if (fd >= 0) {
            close(fd);
        }
    }
    remove_scratch_dir(dir);
}

TEST(StationAccess, AnUploadsQueryIsCheckedBeforeItsBody) {
    fs::path dir = scratch_dir("station_upload_checks");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, station_args(dir, {"--plotter", "desk=rdgl:" + plotter.port(),
                                                   "--max-upload", "100"}));
    ASSERT_TRUE(station.ok());
    std::string own = "Host: 127.0.0.1:" + std::to_string(station.port()) + "\r\n";
    // A refused query gets its answer, and no word to send the body.
    std::string refused =
        raw_exchange(station.port(), "POST /api/jobs?plotter=nowhere HTTP/1.1\r\n" + own +
                                         "Content-Length: 50\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u) << refused;
    EXPECT_EQ(refused.find("100 Continue"), std::string::npos) << refused;

    const struct {
        std::string query;
        std::size_t size;
        int status;
    } cases[] = {
        {"plotter=desk&name=exact", 100, 201},
        {"plotter=desk&name=over", 101, 413},
        {"plotter=desk&name=%FF%FE", 10, 400},
        {"plotter=desk&name=%E3%83%81%E3%83%A3%E3%83%BC%E3%83%88", 10, 201},
        {"plotter=desk&name=a%0Ab", 10, 400},
        {"plotter=desk&name=" + std::string(256, 'n'), 10, 400},
        {"plotter=desk&name=" + std::string(255, 'n'), 10, 201},
    };
    for (const auto& c : cases) {
        // A stream that draws, made up to the size with empty instructions.
        std::string drawing = "SP1;PD1,1;";
        HttpReply r = station.post("/api/jobs?" + c.query,
                                   drawing + std::string(c.size - drawing.size(), ';'));
        EXPECT_EQ(r.status, c.status) << c.query.substr(0, 40) << ": " << r.body;
    }
    remove_scratch_dir(dir);
}

// A login written raw from an address, with headers: the answer's status (0 for none).
int login_status(uint16_t port, const std::string& password, const std::string& from,
                 const std::string& headers = "") {
    std::string body = "{\"password\":\"" + password + "\"}";
    std::string answer =
        raw_exchange(port,
                     "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body,
                     from);
    return answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
}

// A login tried until it is no longer told that the checks are busy (a busy machine's
// sanitizer build takes seconds a check).
int login_when_free(uint16_t port, const std::string& password, const std::string& from,
                    const std::string& headers = "") {
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        status = login_status(port, password, from, headers);
        std::string answer;
        if (status != 429) {
            return status;
        }
        std::this_thread::sleep_for(100ms);
    }
    return status;
}

// Through a reverse proxy on this machine that the station trusts, each client is counted by
// the address the proxy names; from anyone else, X-Forwarded-For and X-Forwarded-Proto are
// not believed.
TEST(StationAccess, AProxysClientsAreCountedByTheirOwnAddresses) {
    fs::path dir = scratch_dir("station_proxy");
    fs::path hash = password_file(dir, "correct horse");
    RunningStation station(
        dir, station_args(dir, {"--password-file", hash.string(), "--trusted-proxy", "127.0.0.1"}));
    ASSERT_TRUE(station.ok());
    uint16_t port = station.port();
    auto forwarded = [](const std::string& chain) { return "X-Forwarded-For: " + chain + "\r\n"; };
    // A guesser behind the proxy waits after five wrong passwords; the owner behind the same
    // proxy does not, nor does a client whose own entry a guesser wrote before its own.
    for (int i = 0; i < Access::kFreeFailures; ++i) {
        EXPECT_EQ(login_when_free(port, "guess", "127.0.0.1", forwarded("198.51.100.7")), 401);
    }
    EXPECT_EQ(login_status(port, "correct horse", "127.0.0.1", forwarded("198.51.100.7")), 429);
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.0.1", forwarded("203.0.113.9")), 200);
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.0.1",
                              forwarded("198.51.100.7, 203.0.113.10")),
              200)
        << "the proxy's own entry is the last one";
    // The same headers from another address are its own words: it is counted itself.
    for (int i = 0; i < Access::kFreeFailures; ++i) {
        EXPECT_EQ(login_when_free(port, "guess", "127.0.0.2", forwarded("203.0.113.11")), 401);
    }
    EXPECT_EQ(login_status(port, "correct horse", "127.0.0.2", forwarded("203.0.113.12")), 429);
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.0.1", forwarded("203.0.113.11")), 200);

    // The Secure cookie follows the trusted proxy's word alone.
    std::string body = "{\"password\":\"correct horse\"}";
    auto cookie_of = [&](const std::string& from) {
        std::string answer = raw_exchange(
            port,
            "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-Proto: https\r\n"
            "X-Forwarded-For: 203.0.113.20\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body,
            from);
        std::size_t at = answer.find("Set-Cookie: ");
        return at == std::string::npos ? std::string()
                                       : answer.substr(at, answer.find('\r', at) - at);
    };
    std::string trusted = cookie_of("127.0.0.1");
    EXPECT_NE(trusted.find("; Secure"), std::string::npos) << trusted;
    std::string other = cookie_of("127.0.0.3");
    EXPECT_FALSE(other.empty());
    EXPECT_EQ(other.find("; Secure"), std::string::npos) << other;

    // Forty clients behind the proxy, each holding a login that never sends its body, do not
    // share one address's connections with the owner: the owner is answered at once.
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        int fd = connect_from("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                     forwarded("192.0.2." + std::to_string(10 + i)) +
                                     "Content-Length: 900\r\n\r\n{"));
        held.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    HttpReply login =
        http_request(port, "POST", "/api/login", body, {{"X-Forwarded-For", "203.0.113.30"}});
    ASSERT_EQ(login.status, 200) << login.body;
    auto asked = Clock::now();
    HttpReply jobs =
        http_request(port, "GET", "/api/jobs", "",
                     {{"Cookie", session_cookie(login)}, {"X-Forwarded-For", "203.0.113.30"}});
    EXPECT_EQ(jobs.status, 200) << jobs.body;
    EXPECT_LT(Clock::now() - asked, 1s);
    int still_open = 0;
    for (int fd : held) {
        still_open += closed_now(fd) ? 0 : 1;
        close(fd);
    }
    EXPECT_EQ(still_open, 40) << "each client behind the proxy has its own share";
    remove_scratch_dir(dir);
}

// Guessing from many addresses cannot keep the owner from logging in: the second check is
// kept for an address with no recent wrong password; a network that guesses waits as an
// address does; a success clears the address's count.
TEST(StationAccess, LoginsCannotBeStarved) {
    fs::path dir = scratch_dir("station_login_starvation");
    fs::path hash = password_file(dir, "correct horse");
    PlotterSetup slow;
    slow.buffer = 256;
    slow.draw_rate = 400;
    SimulatedPlotter plotter(slow);
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir,
                           station_args(dir, {"--password-file", hash.string(), "--plotter",
                                              "desk=rdgl:" + plotter.port() + "?handshake=query"}));
    ASSERT_TRUE(station.ok());
    uint16_t port = station.port();
    HttpReply owner = http_request(port, "POST", "/api/login", "{\"password\":\"correct horse\"}");
    ASSERT_EQ(owner.status, 200);
    OwnersPlot plot(port, session_cookie(owner), plot_stream(40000));
    ASSERT_TRUE(plot.started());

    // A success clears the count: four wrong, the right one, four wrong again, and no wait.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < Access::kFreeFailures - 1; ++i) {
            EXPECT_EQ(login_when_free(port, "guess", "127.0.9.1"), 401);
        }
        EXPECT_EQ(login_when_free(port, "correct horse", "127.0.9.1"), 200) << "round " << round;
    }

    // Sixty-four guessers on machines of their own keep guessing; the owner's logins all go
    // through, each within a few checks' time.
    std::atomic<bool> guessing{true};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 64; ++i) {
        guessers.emplace_back([&, i] {
            std::string from = "127.0." + std::to_string(10 + i) + ".1";
            while (guessing) {
                if (login_status(port, "guess", from) == 429) {
                    std::this_thread::sleep_for(20ms);
                }
            }
        });
    }
    std::this_thread::sleep_for(2s);
    int opened = 0;
    for (int i = 0; i < 5; ++i) {
        int status = login_when_free(port, "correct horse", "127.0.200.1");
        opened += status == 200 ? 1 : 0;
    }
    // The owner's plot, meanwhile: its session needs no password check.
    EXPECT_LT(plot.pause_and_resume(), 1s) << "while sixty-four machines guess";
    EXPECT_LT(plot.stop(), 1s);
    guessing = false;
    for (std::thread& t : guessers) {
        t.join();
    }
    EXPECT_EQ(opened, 5);

    // Twenty wrong passwords from twenty addresses of one network: the network waits, even a
    // fresh address of it with the right password; one that logged in before does not.
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.5.250"), 200);
    for (int i = 0; i < Access::kFreeFailuresPerNetwork; ++i) {
        EXPECT_EQ(login_when_free(port, "guess", "127.0.5." + std::to_string(1 + i)), 401);
    }
    EXPECT_EQ(login_status(port, "correct horse", "127.0.5.200"), 429);
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.5.250"), 200);
    EXPECT_EQ(login_when_free(port, "correct horse", "127.0.6.200"), 200);
    remove_scratch_dir(dir);
}

// A session lasts thirty days from its last use; each of the request's session cookies is
// tried, and a logout ends them.
TEST(StationAccess, ASessionLivesOnWhileUsedAndEveryCookieIsTried) {
    zmf::io::Result<std::string> hash = Access::hash("correct horse");
    ASSERT_TRUE(hash.ok()) << hash.message();
    Access access(hash.value(), std::chrono::seconds(2));
    auto opened = access.log_in("correct horse", "127.0.0.1");
    ASSERT_EQ(opened.result, Access::Login::Result::opened);
    std::string cookies = "rdgld_session=stale; other=1; rdgld_session=" + opened.token;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(800ms);
        EXPECT_TRUE(access.allows(cookies, "")) << "used, it lives on (" << i << ")";
    }
    std::this_thread::sleep_for(2200ms);
    EXPECT_FALSE(access.allows(cookies, "")) << "unused for its life, it ends";

    fs::path dir = scratch_dir("station_session_life");
    fs::path hash_file = password_file(dir, "correct horse");
    RunningStation station(dir, station_args(dir, {"--password-file", hash_file.string()}));
    HttpReply login =
        http_request(station.port(), "POST", "/api/login", "{\"password\":\"correct horse\"}");
    ASSERT_EQ(login.status, 200);
    EXPECT_NE(login.headers["set-cookie"].find("Max-Age=2592000"), std::string::npos)
        << login.headers["set-cookie"];
    std::string both = "rdgld_session=0123; " + session_cookie(login);
    EXPECT_EQ(http_request(station.port(), "GET", "/api/jobs", "", {{"Cookie", both}}).status, 200);
    EXPECT_EQ(http_request(station.port(), "POST", "/api/logout", "", {{"Cookie", both}}).status,
              200);
    EXPECT_EQ(http_request(station.port(), "GET", "/api/jobs", "", {{"Cookie", both}}).status, 401);
    remove_scratch_dir(dir);
}

// A header the station cannot read as one request is refused: two hosts or two origins, a
// transfer coding it does not read; a host name with a trailing dot is the name.
TEST(StationAccess, HeadersThatAreNoOneRequestAreRefused) {
    fs::path dir = scratch_dir("station_http_details");
    RunningStation station(dir, station_args(dir));
    ASSERT_TRUE(station.ok());
    std::string port = std::to_string(station.port());
    std::string own = "Host: 127.0.0.1:" + port + "\r\n";
    const struct {
        const char* what;
        std::string head;
        std::string body;
        int status;
    } cases[] = {
        {"two hosts", own + "Host: evil.example\r\n", "", 400},
        {"two origins", own + "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://x\r\n", "",
         400},
        {"stacked codings", own + "Transfer-Encoding: chunked, gzip\r\n", "0\r\n\r\n", 501},
        {"gzip under chunked", own + "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
        {"an unknown coding", own + "Transfer-Encoding: xchunked\r\n", "0\r\n\r\n", 501},
        {"chunked twice", own + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         "0\r\n\r\n", 501},
        {"gzip in a field of its own",
         own + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "0\r\n\r\n", 501},
        {"a length and a coding", own + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
         "0\r\n\r\n", 400},
        {"chunked alone", own + "Transfer-Encoding: Chunked\r\n", "0\r\n\r\n", 404},
        {"the name with its dot",
         "Host: localhost.:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", "", 404},
    };
    for (const auto& c : cases) {
        std::string answer =
            raw_exchange(station.port(), "POST /api/jobs/1/plot HTTP/1.1\r\n" + c.head +
                                             "Connection: close\r\n\r\n" + c.body);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what << "\n"
                                                                                << answer;
    }
    remove_scratch_dir(dir);
}

TEST(StationAccess, ServerNamesThatCanNeverMatchAreRefusedAtStart) {
    fs::path dir = scratch_dir("station_server_names");
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"plotter.lan:8470", "without a port"},
        {"*.lan", "no wildcard"},
        {"plotter.lan.", "without its trailing dot"},
        {"plotter..lan", "takes a host name"},
    };
    for (const auto& c : cases) {
        Outcome o = run_program(
            RDGLD_BINARY, dir,
            {"--config", "/dev/null", "--state", (dir / "state").string(), "--server-name", c.name},
            "");
        EXPECT_EQ(o.status, 2) << c.name;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << c.name << ": " << o.err;
    }
    std::string file = "server-name = plotter.lan.\n";
    write_file(dir / "rdgld.conf", file);
    Outcome o = run_program(
        RDGLD_BINARY, dir,
        {"--config", (dir / "rdgld.conf").string(), "--state", (dir / "state").string()}, "");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("rdgld.conf:1: --server-name"), std::string::npos) << o.err;
    remove_scratch_dir(dir);
}

// Another site's page can make the browser ask for a picture or a stream (an <img>, a fetch,
// a link), and the station would draw it and give the job numbers away: refused, GETs too.
// The station's own page asks without them; a person's typing or bookmark (Sec-Fetch-Site:
// none) and a program (no such header) are answered.
TEST(StationAccess, AnotherSitesPageGetsNothingFromTheApi) {
    fs::path dir = scratch_dir("station_cross_site");
    SimulatedPlotter plotter(PlotterSetup{});
    ASSERT_TRUE(plotter.ok());
    RunningStation station(dir, station_args(dir, {"--plotter", "desk=rdgl:" + plotter.port()}));
    ASSERT_TRUE(station.ok());
    ASSERT_EQ(station.post("/api/jobs?plotter=desk&name=a.rd", "IN;SP1;PD100,100;PU;").status, 201);
    ASSERT_EQ(state_of(wait_for_job(station.port(), 1, in_state({"ready"}), 10s)), "ready");
    std::string own = "http://127.0.0.1:" + std::to_string(station.port());
    const struct {
        std::string name, value;
        int status;
    } cases[] = {
        {"Origin", "http://evil.example", 403},
        {"Sec-Fetch-Site", "cross-site", 403},
        {"Sec-Fetch-Site", "same-site", 403},
        {"Referer", "http://evil.example/page.html", 403},
        {"Referer", own + ".evil.example/", 403},
        {"Origin", own, 200},
        {"Sec-Fetch-Site", "same-origin", 200},
        {"Sec-Fetch-Site", "none", 200},
        {"Referer", own + "/", 200},
        {"", "", 200},
    };
    for (const char* target :
         {"/api/jobs", "/api/jobs/1", "/api/jobs/1/picture.png", "/api/jobs/1/stream.rd"}) {
        for (const auto& c : cases) {
            Headers headers;
            if (!c.name.empty()) {
                headers.emplace_back(c.name, c.value);
            }
            EXPECT_EQ(http_request(station.port(), "GET", target, "", headers).status, c.status)
                << target << " " << c.name << ": " << c.value;
        }
    }
    // The page itself may be linked from anywhere.
    EXPECT_EQ(
        http_request(station.port(), "GET", "/", "", {{"Sec-Fetch-Site", "cross-site"}}).status,
        200);
    remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::test
