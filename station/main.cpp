// rdgld: the plot station. It converts, previews, queues and plots jobs for the plotters of
// its configuration, for browsers and programs on the network, through its HTTP API.
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/ending_signals.hpp"
#include "io/exit_status.hpp"
#include "io/standard_fds.hpp"
#include "io/terminal.hpp"
#include "station/access.hpp"
#include "station/api_json.hpp"
#include "station/config.hpp"
#include "station/http_server.hpp"
#include "station/job_worker.hpp"
#include "station/station.hpp"
#include "version/project_version.hpp"

namespace {

using namespace zmf::station;

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// One line of the standard input, without its line end (LF, or CR LF from a file written on
// another system); nothing at its end.
std::optional<std::string> read_password_line() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Reads a password from the standard input, without echo on a terminal (where it is asked
// twice, so that a typing slip is not hashed), and prints its hash.
int hash_password() {
    zmf::io::Terminal terminal;
    bool asks = terminal.take(0);
    if (asks) {
        if (!terminal.set_echo_off()) {
            say("rdgld: the terminal cannot hide what is typed; nothing was read\n");
            return zmf::io::kExitFailure;
        }
        say("Password: ");
    }
    std::optional<std::string> password = read_password_line();
    std::optional<std::string> again = password;
    if (asks && password) {
        say("\nThe same password again: ");
        again = read_password_line();
    }
    terminal.restore();
    if (asks) {
        say("\n");
    }
    if (!password || password->empty()) {
        say("rdgld: no password given\n");
        return zmf::io::kExitFailure;
    }
    if (again != password) {
        say("rdgld: the two passwords differ; nothing was made\n");
        return zmf::io::kExitFailure;
    }
    zmf::io::Result<std::string> hash = Access::hash(*password);
    if (!hash.ok()) {
        say("rdgld: " + hash.message() + "\n");
        return zmf::io::kExitFailure;
    }
    std::printf("%s\n", hash.value().c_str());
    return std::fflush(stdout) == 0 ? zmf::io::kExitDone : zmf::io::kExitFailure;
}

// Opens the station and serves it until a signal ends it.
int serve(const StationConfig& config, Access& access) {
    // The signals that end the station are taken by a thread of their own, so that it closes
    // cleanly: every plot stopped at an instruction, every port put back. The others end it
    // at once, a port's settings put back first.
    zmf::io::watch_ending_signals(zmf::io::Interrupts::end_the_run);
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&ending, s);
    }
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    // The station's changes go to its event stream as the API's JSON.
    EventLog event_log;
    EventJson events(event_log);
    zmf::io::Result<std::unique_ptr<Station>> opened = Station::open(config, events);
    if (!opened.ok()) {
        say("rdgld: " + opened.message() + "\n");
        return zmf::io::kExitFailure;
    }
    Station& station = *opened.value();
    HttpServer server(station, event_log, access, config.listen,
                      HostNames(config.listen.host, config.server_names),
                      TrustedProxies(config.trusted_proxies));
    if (zmf::io::Status listening = server.listen(); !listening.ok()) {
        say("rdgld: " + listening.message() + "\n");
        return zmf::io::kExitFailure;
    }
    say("rdgld: listening on http://" +
        (config.listen.host.find(':') != std::string::npos ? "[" + config.listen.host + "]"
                                                           : config.listen.host) +
        ":" + std::to_string(server.port()) + "/, state in " + config.state_dir + "\n");
    std::thread watcher([&] {
        int signal_number = 0;
        sigwait(&ending, &signal_number);
        server.stop();
    });
    server.run();
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return zmf::io::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    zmf::io::reopen_closed_standard_fds();
    if (argc == 2 && argv[1] == kJobWorkerArgument) {
        return job_worker_main();  // a job's work, for the station that started it
    }
    // Whatever the station makes (its folders, its database, the uploads, streams and
    // pictures) is its own user's alone, whatever umask it was started with.
    umask(0077);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    StationConfig config;
    if (zmf::io::Status read = read_station_config(args, config); !read.ok()) {
        say(read.message() + "Try 'rdgld --help' for more information.\n");
        return zmf::io::kExitUsage;
    }
    if (config.help || config.version) {
        std::string text = config.help ? station_help_text() : zmf::version_text("rdgld");
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fflush(stdout) == 0
                   ? zmf::io::kExitDone
                   : zmf::io::kExitFailure;
    }
    if (config.hash_password) {
        return hash_password();
    }
    std::string where = config.listen.host + ":" + std::to_string(config.listen.port);
    if (!is_loopback(config.listen) && config.password_file.empty()) {
        say("rdgld: listening on " + where +
            " needs a password: make its hash with rdgld --hash-password and name the file "
            "in password-file\n");
        return zmf::io::kExitFailure;
    }
    Access open_access;
    std::optional<Access> login;
    if (!config.password_file.empty()) {
        zmf::io::Result<std::string> hash = Access::read_hash(config.password_file);
        if (!hash.ok()) {
            say("rdgld: " + hash.message() + "\n");
            return zmf::io::kExitFailure;
        }
        login.emplace(hash.value());
    }
    Access& access = login ? *login : open_access;

    return serve(config, access);
}
