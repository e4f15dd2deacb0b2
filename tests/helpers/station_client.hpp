// The real rdgld started for a test, and a plain HTTP client to drive it through its API.
#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zmf::test {

struct HttpReply {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request to 127.0.0.1:port, with a body and headers.
HttpReply http_request(uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {});

// A port nothing listens on just now.
uint16_t free_port();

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

// Reads the station's event stream until seen(the text so far) is true or the time is up;
// returns the text read.
std::string read_events_until(uint16_t port, const std::function<bool(const std::string&)>& seen,
                              std::chrono::milliseconds limit);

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

// The chart converted by zmf2rd with the options, in dir: what a job with the matching job
// options must plot.
std::string converted_chart(const std::vector<std::string>& options,
                            const std::filesystem::path& dir);

}  // namespace zmf::test
