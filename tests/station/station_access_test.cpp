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
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rdgl::station::Access;
using Clock = std::chrono::steady_clock;

std::vector<std::string> station_args(const fs::path& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--state", (dir / "state").string(), "--config", "/dev/null"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A hash file for the password, as the station's owner makes it.
fs::path password_file(const fs::path& dir, const std::string& password,
                       const std::string& line_end = "\n") {
    write_file(dir / "password.txt", password + line_end);
    Outcome hashed = run_program(RDGLD_BINARY, dir, {"--hash-password"}, dir / "password.txt");
    EXPECT_EQ(hashed.status, 0) << hashed.err;
    write_file(dir / "hash", hashed.out);
    fs::permissions(dir / "hash", fs::perms(0600));
    return dir / "hash";
}

// A connection to the station from a loopback address of its own (127.0.0.N), or -1.
int connect_from(const std::string& from, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in station{};
    station.sin_family = AF_INET;
    station.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &station.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&station), sizeof station) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// Whether the station closed the connection within limit (reading and dropping what comes).
bool closed_within(int fd, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    char scratch[4096];
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 100};
        if (poll(&p, 1, 100) > 0 && read(fd, scratch, sizeof scratch) <= 0) {
            return true;
        }
    }
    return false;
}

std::string raw_exchange(uint16_t port, const std::string& request,
                         const std::string& from = "127.0.0.1") {
    int fd = connect_from(from, port);
    if (fd < 0) {
        return "";
    }
    std::string answer;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        // The station answers every request; a wait this long is only for a machine busy with
        // other tests (a password check under the sanitizers takes seconds).
        char block[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 30000) > 0) {
            ssize_t n = read(fd, block, sizeof block);
            if (n <= 0) {
                break;
            }
            answer.append(block, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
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
    std::string hash = rdgl::station::Access::hash("correct horse");
    ASSERT_FALSE(hash.empty());
    rdgl::station::Access access(hash, std::chrono::seconds(1));
    auto opened = access.log_in("correct horse", "127.0.0.1");
    ASSERT_EQ(opened.result, rdgl::station::Access::Login::Result::opened);
    std::string bearer = "Bearer " + opened.token;
    EXPECT_TRUE(access.allows("", bearer));
    EXPECT_TRUE(access.allows("a=1; rdgld_session=" + opened.token, ""));
    EXPECT_FALSE(access.allows("", "Bearer " + opened.token + "x"));
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(access.allows("", bearer)) << "an expired session is no session";

    auto again = access.log_in("correct horse", "127.0.0.1");
    ASSERT_EQ(again.result, rdgl::station::Access::Login::Result::opened);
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

    // The login over a TLS proxy on this machine gets a Secure cookie; the logout ends it.
    // (This password's file was written on another system: its CR LF is no part of it.)
    fs::path other_dir = scratch_dir("station_logins_tls");
    fs::path crlf_hash = password_file(other_dir, "correct horse", "\r\n");
    RunningStation fresh(other_dir,
                         station_args(other_dir, {"--password-file", crlf_hash.string()}));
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
// Pause and Stop are answered at once, and a half-sent header is not waited for.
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

    std::vector<int> idle;
    for (int address = 2; idle.size() < 500 && address < 60; ++address) {
        for (int i = 0; i < 16 && idle.size() < 500; ++i) {
            int fd = connect_from("127.0.0." + std::to_string(address), station.port());
            ASSERT_GE(fd, 0);
            if (i % 2 == 1) {
                std::string half = "GET /api/jobs HTTP/1.1\r\nHost: 127";
                ASSERT_GT(write(fd, half.data(), half.size()), 0);
            }
            idle.push_back(fd);
        }
    }
    // The seventeenth from one address is turned away: well before the 10 s a connection has
    // to send its request, even on a busy machine.
    int extra = connect_from("127.0.0.2", station.port());
    EXPECT_TRUE(closed_within(extra, 5s));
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
    EXPECT_TRUE(closed_within(idle[1], 12s)) << "a half-sent header is not waited for";
    EXPECT_TRUE(closed_within(idle[0], 3s)) << "an idle connection is closed";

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

}  // namespace
}  // namespace zmf::test
