// The station as a hostile network and a careless owner try it, on loopback with clients
// from other 127.0.x.y addresses standing for other machines: every slow form of request and
// every reader that stops reading is closed in time, a flood of connections from many
// machines (of the owner's own network too) keeps the owner out of nothing, and the owner's
// Pause and Stop are answered within a second all along.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"
#include "tests/helpers/station_client.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A station with a password and a slow plotter "desk", its owner logged in.
struct OwnedStation {
    explicit OwnedStation(const std::string& name, std::vector<std::string> more = {})
        : dir(scratch_dir(name)), plotter(slow_plotter()) {
        std::vector<std::string> args{
            "--state",         (dir / "state").string(),
            "--config",        "/dev/null",
            "--plotter",       "desk=rdgl:" + plotter.port() + "?handshake=query",
            "--password-file", password_file(dir, "correct horse").string()};
        args.insert(args.end(), more.begin(), more.end());
        station.emplace(dir, args);
        HttpReply login =
            http_request(station->port(), "POST", "/api/login", "{\"password\":\"correct horse\"}");
        cookie = session_cookie(login);
    }
    ~OwnedStation() {
        station.reset();
        remove_scratch_dir(dir);
    }
    static PlotterSetup slow_plotter() {
        PlotterSetup setup;
        setup.buffer = 256;
        setup.draw_rate = 400;
        return setup;
    }
    uint16_t port() const { return station->port(); }
    HttpReply ask(const std::string& method, const std::string& target,
                  const std::string& body = "") const {
        return http_request(port(), method, target, body, {{"Cookie", cookie}});
    }

    fs::path dir;
    SimulatedPlotter plotter;
    std::optional<RunningStation> station;
    std::string cookie;
};

// Each slow form of request, each reader that stops reading and each idle connection, held
// at once from machines of their own, is closed within its time from its first byte: 30 s
// without progress for a body or an answer, 10 s for a whole header (however slowly it keeps
// coming), 10 s for a first request and 15 s for the next one. The owner's plot is paused,
// resumed and stopped within a second meanwhile.
TEST(StationLoad, EachSlowFormIsClosedInTime) {
    OwnedStation owned("station_slow_forms");
    ASSERT_FALSE(owned.cookie.empty());
    uint16_t port = owned.port();
    // A large stream to ask for and never read.
    std::string large = plot_stream(4600000);
    HttpReply made = owned.ask("POST", "/api/jobs?plotter=desk&name=large.rd", large);
    ASSERT_EQ(made.status, 201) << made.body;
    auto until = Clock::now() + 60s;
    while (state_of(owned.ask("GET", "/api/jobs/1").body) != "ready" && Clock::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(state_of(owned.ask("GET", "/api/jobs/1").body), "ready");
    OwnersPlot plot(port, owned.cookie, plot_stream(40000));
    ASSERT_TRUE(plot.started());

    std::string host = "Host: 127.0.0.1\r\n";
    std::string session = "Cookie: " + owned.cookie + "\r\n";
    struct Form {
        const char* what;
        std::string from;
        std::string first;  // sent at once
        milliseconds least, most;
        bool trickle = false;  // one byte more every two seconds
        bool keep_alive = false;
        int rcvbuf = 0;
    };
    const Form forms[] = {
        {"a login that sends 1 of 900 bytes", "127.0.1.2",
         "POST /api/login HTTP/1.1\r\n" + host + "Content-Length: 900\r\n\r\n{", 29s, 40s},
        {"a page asked for with a body that stops", "127.0.2.2",
         "GET / HTTP/1.1\r\n" + host + "Content-Length: 500\r\n\r\n0123456789", 29s, 40s},
        {"an upload of 1 byte out of 1,000", "127.0.3.2",
         "POST /api/jobs?plotter=desk&name=x.rd HTTP/1.1\r\n" + host + session +
             "Content-Length: 1000\r\n\r\nI",
         29s, 40s},
        {"a chunked upload stalled after one chunk", "127.0.4.2",
         "POST /api/jobs?plotter=desk&name=y.rd HTTP/1.1\r\n" + host + session +
             "Transfer-Encoding: chunked\r\n\r\n4\r\nIN;S\r\n",
         29s, 40s},
        {"a 4.6 MB stream asked for and never read", "127.0.5.2",
         "GET /api/jobs/1/stream.rd HTTP/1.1\r\n" + host + session + "\r\n", 29s, 40s, false, false,
         4096},
        {"a header a byte every two seconds", "127.0.6.2", "G", 9500ms, 13s, true},
        {"a connection that asks nothing", "127.0.7.2", "", 9500ms, 13s},
        {"a kept-alive connection that asks nothing more", "127.0.8.2",
         "GET /api/plotters HTTP/1.1\r\n" + host + session + "\r\n", 14500ms, 19s, false, true},
    };
    std::vector<std::future<std::string>> held;
    for (const Form& form : forms) {
        held.push_back(std::async(std::launch::async, [&form, port]() -> std::string {
            int fd = connect_from(form.from, port, form.rcvbuf);
            if (fd < 0) {
                return std::string(form.what) + ": no connection";
            }
            auto first = Clock::now();
            if (!send_all(fd, form.first)) {
                close(fd);
                return std::string(form.what) + ": not sent";
            }
            std::optional<milliseconds> took;
            if (form.trickle) {
                std::string rest = "ET /api/plotters HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                for (char c : rest) {
                    took = closed_within(fd, 2s);
                    if (took || !send_all(fd, std::string(1, c))) {
                        break;
                    }
                }
            } else if (form.rcvbuf > 0) {
                // Read nothing: the station's end is seen as the connection reset.
                while (!took && Clock::now() - first < form.most + 5s) {
                    if (reset_within(fd, 100ms)) {
                        took = milliseconds(0);
                    }
                }
            } else {
                took = closed_within(fd, form.most + 5s);
            }
            auto at_close = std::chrono::duration_cast<milliseconds>(Clock::now() - first);
            close(fd);
            if (!took) {
                return std::string(form.what) + ": still open after " +
                       std::to_string(at_close.count()) + " ms";
            }
            if (at_close < form.least || at_close > form.most) {
                return std::string(form.what) + ": closed after " +
                       std::to_string(at_close.count()) + " ms";
            }
            return "";
        }));
    }
    // The event stream of a reader that stops: a burst of events fills what the socket holds,
    // then its write waits without progress.
    int events = connect_from("127.0.9.2", port, 4096);
    ASSERT_GE(events, 0);
    ASSERT_TRUE(send_all(events, "GET /api/events HTTP/1.1\r\n" + host + session + "\r\n"));
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 150; ++i) {
        owned.ask("POST", "/api/jobs/1/move?position=1");
    }
    auto burst = Clock::now();

    std::this_thread::sleep_for(3s);
    EXPECT_LT(plot.pause_and_resume(), 1s) << "with every slow form held";
    std::this_thread::sleep_for(10s);
    EXPECT_LT(plot.pause_and_resume(), 1s);

    for (auto& form : held) {
        std::string failed = form.get();
        EXPECT_EQ(failed, "");
    }
    while (Clock::now() - burst < 45s && !reset_within(events, 100ms)) {
    }
    EXPECT_LT(Clock::now() - burst, 45s) << "an event stream not read is let go";
    close(events);
    EXPECT_LT(plot.stop(), 1s);
}

// Forty machines, half of them on the owner's own network, each with sixteen connections that
// hold a request open (a login that never sends its body, a page never read): past what the
// station takes at once, from one network and in all, each newcomer takes the place of the
// connection that has waited longest without a session, and the owner's Pause, Resume and
// Stop are answered within a second, every time.
TEST(StationLoad, TheOwnerIsServedUnderAFloodOfConnections) {
    OwnedStation owned("station_flood");
    ASSERT_FALSE(owned.cookie.empty());
    uint16_t port = owned.port();
    OwnersPlot plot(port, owned.cookie, plot_stream(40000));
    ASSERT_TRUE(plot.started());
    std::atomic<bool> flooding{true};
    std::atomic<int> opened{0}, refused{0};
    std::vector<std::thread> machines;
    for (int m = 0; m < 40; ++m) {
        std::string from =
            m < 20 ? "127.0.0." + std::to_string(2 + m) : "127.0." + std::to_string(100 + m) + ".2";
        machines.emplace_back([&, from, m] {
            std::vector<int> mine;
            while (flooding) {
                // Sixteen held at a time: each one closed by the station is opened again.
                std::erase_if(mine, [](int fd) {
                    if (closed_now(fd)) {
                        close(fd);
                        return true;
                    }
                    return false;
                });
                while (mine.size() < 16 && flooding) {
                    int fd = connect_from(from, port, 4096);
                    if (fd < 0) {
                        break;
                    }
                    std::string request = m % 2 == 0
                                              ? "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Content-Length: 900\r\n\r\n{"
                                              : "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                    (send_all(fd, request) ? opened : refused) += 1;
                    mine.push_back(fd);
                }
                std::this_thread::sleep_for(50ms);
            }
            for (int fd : mine) {
                close(fd);
            }
        });
    }
    std::this_thread::sleep_for(3s);
    std::vector<milliseconds> answers;
    for (int i = 0; i < 5; ++i) {
        answers.push_back(plot.pause_and_resume());
        HttpReply jobs = owned.ask("GET", "/api/jobs");
        EXPECT_EQ(jobs.status, 200) << "a request with a session is never refused for room";
    }
    milliseconds stopped = plot.stop();
    flooding = false;
    for (std::thread& t : machines) {
        t.join();
    }
    for (milliseconds took : answers) {
        EXPECT_LT(took, 1s);
    }
    EXPECT_LT(stopped, 1s);
    EXPECT_GT(opened.load(), 640) << "connections were closed to make room, and opened again";
}

}  // namespace
}  // namespace zmf::test
