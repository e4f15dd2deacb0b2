// The real rdgld started for a test, driven through its API by the plain HTTP client.
#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers/http_client.hpp"

namespace zmf::test {

// rdgld with args (its --listen is added: 127.0.0.1 and a free port), started in dir and
// waited for until it answers anything. Ended with SIGTERM and waited for at the end.
class RunningStation {
  public:
    RunningStation(const std::filesystem::path& dir, std::vector<std::string> args);
    ~RunningStation();
    RunningStation(const RunningStation&) = delete;
    RunningStation& operator=(const RunningStation&) = delete;

    bool ok() const { return answered_; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Ends it at once, as a power cut would (SIGKILL), and waits for it.
    void kill_hard();
    // Ends it as the service manager does (SIGTERM) and waits for it: its exit status, or
    // -1 where it did not exit by itself.
    int stop();

    HttpReply get(const std::string& target) const { return http_request(port_, "GET", target); }
    HttpReply post(const std::string& target, const std::string& body = "") const {
        return http_request(port_, "POST", target, body);
    }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool answered_ = false;
};

// Asks for GET /api/jobs/ID until done(body) or the time is up; returns the last body.
std::string wait_for_job(uint16_t port, int64_t id,
                         const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds limit);

// The bundled chart, which most station tests upload.
std::filesystem::path chart_metafile();

// An answer's JSON object; empty where the body is none.
boost::json::object parsed(const std::string& body);
// A job answer's state ("ready"), and its id (0 where it has none).
std::string state_of(const std::string& body);
int64_t id_of(const HttpReply& reply);
// For wait_for_job: whether a job answer is in one of the states.
std::function<bool(const std::string&)> in_state(std::initializer_list<const char*> states);

// ---- Clients from other addresses, for the limits and the loads ----------------------------

// A connection to 127.0.0.1:port from a loopback address of this machine (127.0.x.y, standing
// for another machine), with a small receive buffer where rcvbuf is given (a reader that
// never reads then fills it soon); -1 where it cannot be made.
int connect_from(const std::string& from, uint16_t port, int rcvbuf = 0);

// Waits until the station closes the connection (reading and dropping what comes) or limit
// passes: the time it took, or nothing.
std::optional<std::chrono::milliseconds> closed_within(int fd, std::chrono::milliseconds limit);

// Whether the station has closed the connection by now (what it sent is read and dropped).
bool closed_now(int fd);
// Whether the connection is reset (or ended) within limit, without reading what it holds: a
// reader that never reads sees the station's end so.
bool reset_within(int fd, std::chrono::milliseconds limit);

// Writes the whole text; false where the connection takes it no more.
bool send_all(int fd, const std::string& text);

// One request written raw from an address, and whatever the station answers until it closes
// (or 30 s pass).
std::string raw_exchange(uint16_t port, const std::string& request,
                         const std::string& from = "127.0.0.1");

// A hash file for the password in dir, as the station's owner makes it.
std::filesystem::path password_file(const std::filesystem::path& dir, const std::string& password,
                                    const std::string& line_end = "\n");

// The session's Cookie header from a login's answer ("rdgld_session=..."), or empty.
std::string session_cookie(const HttpReply& login);

// A plot of the owner's on the station's plotter "desk" (slow enough to last a load test),
// whose Pause, Resume and Stop a load test times: the station must answer them within a
// second whatever else comes at it.
class OwnersPlot {
  public:
    // Uploads the stream with the session's Cookie header (empty where none is needed) and
    // plots it.
    OwnersPlot(uint16_t port, std::string cookie, const std::string& stream);
    bool started() const { return id_ != 0; }
    // Pause, then (once paused) Resume: the longer of the two answers' times. Each answer's
    // status must be the one that takes it (202, 200), else a time of an hour.
    std::chrono::milliseconds pause_and_resume();
    // Stop: its answer's time (an hour where it is not taken).
    std::chrono::milliseconds stop();
    HttpReply ask(const std::string& method, const std::string& target) const;

  private:
    uint16_t port_;
    std::string cookie_;
    int64_t id_ = 0;
};

// The chart converted by zmf2rd with the options, in dir: what a job with the matching job
// options must plot.
std::string converted_chart(const std::vector<std::string>& options,
                            const std::filesystem::path& dir);

}  // namespace zmf::test
