// The real rdgld for tests.
#include "tests/helpers/station_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {

// Forks and executes rdgld, then polls its API until it answers. A failed start throws nothing:
// ok() stays false, and the test must check it.
RunningStation::RunningStation(const std::filesystem::path& dir, std::vector<std::string> args) {
    port_ = free_port();
    args.push_back("--listen");
    args.push_back("127.0.0.1:" + std::to_string(port_));
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) {
            // _exit, not exit: the child is a copy of the test process and must not run its static
            // destructors or flush its buffered output a second time.
            _exit(127);
        }
        std::string program = RDGLD_BINARY;
        // argv points into program and args, so neither may change before execv, which also needs
        // the closing null pointer.
        std::vector<char*> argv{program.data()};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // At most 200 tries with 25 ms between them: about 5 s of sleeping, plus the time of the
    // requests themselves.
    for (int i = 0; i < 200 && !answered_; ++i) {
        // A station that ended during its start is reaped here, and pid_ is reset so that the
        // destructor does not signal a process that is gone.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // Any HTTP status counts as an answer, a refusal too; only 0 means try again.
        answered_ = get("/api/plotters").status != 0;
        if (!answered_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
}

RunningStation::~RunningStation() {
    // The guard matters: kill() with -1 would signal every process the user may signal. After
    // stop() or kill_hard() there is nothing left to do.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

int RunningStation::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once waited for, the process id may be given to another process, so it must not be kept. An
    // exit with status 3 returns 3; an end by a signal returns -1.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGKILL cannot be caught, so the station gets no chance to tidy up. ok() and port() keep their
// values afterwards.
void RunningStation::kill_hard() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Asks every 50 ms. The body returned when time runs out is simply the last one, so callers must
// still check it; it is empty where limit is zero.
std::string wait_for_job(uint16_t port, int64_t id,
                         const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    std::string body;
    while (std::chrono::steady_clock::now() < until) {
        body = http_request(port, "GET", "/api/jobs/" + std::to_string(id)).body;
        if (done(body)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return body;
}

std::filesystem::path chart_metafile() {
    return std::filesystem::path(ZMF_EXAMPLES_DIR) / "chart.zmf";
}

boost::json::object parsed(const std::string& body) {
    // With an error code parse does not throw: malformed text, an empty body and a JSON array all
    // end as an empty object, which state_of and id_of read as no job.
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(body, ec);
    return !ec && value.is_object() ? value.as_object() : boost::json::object{};
}

std::string state_of(const std::string& body) {
    boost::json::object job = parsed(body);
    const boost::json::value* state = job.if_contains("state");
    return state != nullptr && state->is_string() ? std::string(state->as_string()) : "";
}

int64_t id_of(const HttpReply& reply) {
    boost::json::object job = parsed(reply.body);
    const boost::json::value* id = job.if_contains("id");
    // Boost.JSON parses an integer that fits as int64; a string, a fraction or a larger number
    // gives 0, which OwnersPlot takes as no job.
    return id != nullptr && id->is_int64() ? id->as_int64() : 0;
}

std::function<bool(const std::string&)> in_state(std::initializer_list<const char*> states) {
    // The states are copied because the initializer list's array ends with the caller's
    // expression, while the returned function lives on.
    std::vector<std::string> wanted(states.begin(), states.end());
    return [wanted](const std::string& body) {
        return std::find(wanted.begin(), wanted.end(), state_of(body)) != wanted.end();
    };
}

int connect_from(const std::string& from, uint16_t port, int rcvbuf) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (rcvbuf > 0) {
        // Set before connect, since the TCP window scaling is agreed on in the handshake.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in station{};
    station.sin_family = AF_INET;
    station.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &station.sin_addr);
    // Binding first fixes the source address the station sees; the port left at 0 lets the kernel
    // choose one. On success the caller owns the descriptor.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&station), sizeof station) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::chrono::milliseconds> closed_within(int fd, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    auto until = start + limit;
    char scratch[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Polls in slices of 100 ms so that the limit is looked at even on a silent line. A read
        // of 0 is an orderly close and -1 an error such as a reset; both count as closed.
        if (poll(&p, 1, 100) > 0 && read(fd, scratch, sizeof scratch) <= 0) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        }
    }
    return std::nullopt;
}

bool closed_now(int fd) {
    char scratch[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 never waits. The loop drains what has arrived, because the end of the
        // stream shows only after the data before it.
        if (poll(&p, 1, 0) <= 0) {
            return false;
        }
        if (read(fd, scratch, sizeof scratch) <= 0) {
            return true;
        }
    }
}

bool reset_within(int fd, std::chrono::milliseconds limit) {
    // POLLIN is left out, so unread data does not wake the poll; POLLHUP and POLLERR are reported
    // without being asked for.
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) > 0 &&
           (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool send_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
        // the test process. One send may take only part of the text, hence the loop.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string raw_exchange(uint16_t port, const std::string& request, const std::string& from) {
    int fd = connect_from(from, port);
    if (fd < 0) {
        return "";
    }
    std::string answer;
    if (send_all(fd, request)) {
        // The station answers every request; a wait this long is only for a machine busy with
        // other tests (a password check under the sanitizers takes seconds).
        char block[4096];
        pollfd p{fd, POLLIN, 0};
        // The 30 s start again with each block received. If the station keeps the connection open,
        // the call returns only after that long a silence.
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

// Lets rdgld itself make the hash, so the file has the form the program writes. line_end follows
// the password as given, so a test can use another ending or none.
std::filesystem::path password_file(const std::filesystem::path& dir, const std::string& password,
                                    const std::string& line_end) {
    write_file(dir / "password.txt", password + line_end);
    Outcome hashed = run_program(RDGLD_BINARY, dir, {"--hash-password"}, dir / "password.txt");
    EXPECT_EQ(hashed.status, 0) << hashed.err;
    write_file(dir / "hash", hashed.out);
    std::filesystem::permissions(dir / "hash", std::filesystem::perms(0600));
    return dir / "hash";
}

std::string session_cookie(const HttpReply& login) {
    auto found = login.headers.find("set-cookie");
    if (found == login.headers.end()) {
        return "";
    }
    // Keeps what stands before the first attribute: "rdgld_session=abc; HttpOnly" becomes
    // "rdgld_session=abc". Without a semicolon the whole value is kept.
    return found->second.substr(0, found->second.find(';'));
}

OwnersPlot::OwnersPlot(uint16_t port, std::string cookie, const std::string& stream)
    : port_(port), cookie_(std::move(cookie)) {
    Headers session;
    if (!cookie_.empty()) {
        session.emplace_back("Cookie", cookie_);
    }
    HttpReply made =
        http_request(port_, "POST", "/api/jobs?plotter=desk&name=owner.rd", stream, session);
    int64_t id = id_of(made);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // An id of 0, from a refused upload, skips both the wait and the plot request.
    while (id != 0 && state_of(ask("GET", "/api/jobs/" + std::to_string(id)).body) != "ready" &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // id_ is set only once the plot request is answered with 200, so started() is false after a
    // failure at any step.
    if (id != 0 && ask("POST", "/api/jobs/" + std::to_string(id) + "/plot").status == 200) {
        id_ = id;
    }
}

HttpReply OwnersPlot::ask(const std::string& method, const std::string& target) const {
    Headers session;
    if (!cookie_.empty()) {
        session.emplace_back("Cookie", cookie_);
    }
    return http_request(port_, method, target, "", session);
}

namespace {

// Far longer than any answer should take, so a refused request also fails a caller's check of the
// time.
constexpr std::chrono::milliseconds kNotTaken = std::chrono::hours(1);

// The time a request's answer took, or kNotTaken where its status is not the one wanted.
std::chrono::milliseconds timed(const OwnersPlot& plot, const std::string& target, int wanted) {
    auto asked = std::chrono::steady_clock::now();
    HttpReply reply = plot.ask("POST", target);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(reply.status, wanted) << target << ": " << reply.body;
    return reply.status == wanted ? took : kNotTaken;
}

}  // namespace

// Pause is answered before the plot has paused, so the state is polled before Resume is sent. That
// wait is in neither time: answers after 40 ms and 15 ms give 40 ms, and a refused one gives an
// hour.
std::chrono::milliseconds OwnersPlot::pause_and_resume() {
    std::string job = "/api/jobs/" + std::to_string(id_);
    std::chrono::milliseconds paused = timed(*this, job + "/pause", 202);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state_of(ask("GET", job).body) != "paused" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::max(paused, timed(*this, job + "/resume", 200));
}

// Times only the answer that accepts the stop; it does not wait for the job to reach its final
// state.
std::chrono::milliseconds OwnersPlot::stop() {
    return timed(*this, "/api/jobs/" + std::to_string(id_) + "/stop", 202);
}

// Writes expected.rd in dir, so a second call with the same folder replaces the first result. A
// failed conversion is a test failure, but the call still returns.
std::string converted_chart(const std::vector<std::string>& options,
                            const std::filesystem::path& dir) {
    std::vector<std::string> args{chart_metafile().string(), (dir / "expected.rd").string()};
    args.insert(args.end(), options.begin(), options.end());
    Outcome o = run_program(ZMF2RD_BINARY, dir, args, "");
    EXPECT_EQ(o.status, 0) << o.err;
    return read_file(dir / "expected.rd");
}

}  // namespace zmf::test
