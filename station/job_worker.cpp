// Jobs' work in processes of their own, under the memory ceiling.
#include "station/job_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>

#include "io/result.hpp"
#include "station/job_work.hpp"

namespace zmf::station {

namespace json = boost::json;

namespace {

// Under AddressSanitizer the worker's address space is mostly the sanitizer's own shadow,
// which no limit on the data segment allows: the ceiling is kept by watching the worker's
// resident memory alone.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitData = false;
#else
constexpr bool kLimitData = true;
#endif

long resident_kib(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) {
        return 0;
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void become_worker(int in, int out, uint64_t ceiling, pid_t parent,
                                const char* program_file) {
    dup2(in, 0);
    dup2(out, 1);
    // Nothing of the station's (its state folder's lock, a port, a client's socket) goes
    // with the worker.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 65536; ++fd) {
            close(fd);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A worker ends with the station, even one ended at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    if (kLimitData) {
        rlimit most{static_cast<rlim_t>(ceiling), static_cast<rlim_t>(ceiling)};
        setrlimit(RLIMIT_DATA, &most);
    }
    char program[] = "rdgld";
    char argument[] = "--job-worker";
    char* argv[] = {program, argument, nullptr};
    execv(program_file, argv);
    _exit(127);
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// What a worker said and how it was ended, as it is watched.
struct Watched {
    std::string pending;  // the start of a line still to come
    std::string step;     // the last step it began
    std::optional<json::object> result;
    bool killed_for_memory = false;
    bool killed_for_closing = false;
};

// Takes the worker's lines as they come: the last step begun, and the result.
void take_lines(Watched& watched) {
    std::string& pending = watched.pending;
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        boost::system::error_code ec;
        json::value line = json::parse(std::string_view(pending).substr(0, end), ec);
        pending.erase(0, end + 1);
        if (ec || !line.is_object()) {
            continue;
        }
        const json::object& o = line.as_object();
        if (const json::value* step = o.if_contains("step"); step && step->is_string()) {
            watched.step = std::string(step->as_string());
        } else if (o.contains("ok")) {
            watched.result = o;
        }
    }
}

// A worker started, the work written to it: its process, and the pipe its lines come from.
struct Started {
    pid_t pid;
    int from;
};

zmf::io::Result<Started> start_worker(const json::object& work, const Worker& worker) {
    int to_worker[2];
    int from_worker[2];
    if (pipe2(to_worker, O_CLOEXEC) != 0) {
        return zmf::io::Status::failure(std::string("no pipe for the work: ") +
                                        std::strerror(errno));
    }
    if (pipe2(from_worker, O_CLOEXEC) != 0) {
        int reason = errno;
        close(to_worker[0]);
        close(to_worker[1]);
        return zmf::io::Status::failure(std::string("no pipe for the work: ") +
                                        std::strerror(reason));
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        become_worker(to_worker[0], from_worker[1], worker.ceiling, parent, worker.program.c_str());
    }
    int reason = errno;
    close(to_worker[0]);
    close(from_worker[1]);
    if (pid < 0) {
        close(to_worker[1]);
        close(from_worker[0]);
        return zmf::io::Status::failure(std::string("the work cannot be started: ") +
                                        std::strerror(reason));
    }
    write_all(to_worker[1], json::serialize(work) + "\n");
    close(to_worker[1]);
    return Started{pid, from_worker[0]};
}

// Reads the worker's lines until it ends, killing it where it takes more memory than the
// ceiling or the work is cancelled.
void watch(const Started& started, uint64_t ceiling, const std::atomic<bool>& cancelled,
           Watched& watched) {
    char block[4096];
    long started_kib = -1;
    while (true) {
        pollfd p{started.from, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            ssize_t n = read(started.from, block, sizeof block);
            if (n > 0) {
                watched.pending.append(block, static_cast<std::size_t>(n));
                take_lines(watched);
                continue;
            }
            if (n == 0 || errno != EINTR) {
                break;  // the worker has ended (or closed its output)
            }
        }
        long resident = resident_kib(started.pid);
        // Watched, the ceiling is for the work: what the worker holds when it begins its first
        // step (its libraries, the sanitizer's own) is not counted.
        if (!kLimitData && started_kib < 0 && !watched.step.empty()) {
            started_kib = resident;
        }
        // Until then the worker is only starting (its libraries being loaded, which under the
        // sanitizer alone can take more than a small ceiling): nothing of the work is counted.
        bool counting = kLimitData || started_kib >= 0;
        long counted = kLimitData ? resident : resident - std::max(0L, started_kib);
        if (counting && static_cast<uint64_t>(std::max(0L, counted)) * 1024 > ceiling &&
            !watched.killed_for_memory) {
            watched.killed_for_memory = true;
            kill(started.pid, SIGKILL);
        }
        if (cancelled && !watched.killed_for_closing) {
            watched.killed_for_closing = true;
            kill(started.pid, SIGKILL);
        }
    }
}

// How the work ended, from what its worker said and its exit status.
WorkEnd ending_of(Watched& watched, int status) {
    if (watched.killed_for_closing) {
        return work_end::Cancelled{};
    }
    if (watched.result) {
        const json::value* memory = watched.result->if_contains("out_of_memory");
        if (memory != nullptr && memory->is_bool() && memory->as_bool()) {
            return work_end::OutOfMemory{watched.step};
        }
        return work_end::Done{std::move(*watched.result)};
    }
    if (watched.killed_for_memory) {
        return work_end::OutOfMemory{watched.step};
    }
    return work_end::Broken{WIFSIGNALED(status)
                                ? "the work ended with signal " + std::to_string(WTERMSIG(status))
                                : "the work ended with status " +
                                      std::to_string(WEXITSTATUS(status)) + " and no result"};
}

}  // namespace

WorkEnd run_work(const json::object& work, const Worker& worker,
                 const std::atomic<bool>& cancelled) {
    zmf::io::Result<Started> started = start_worker(work, worker);
    if (!started.ok()) {
        return work_end::Broken{started.message()};
    }
    Watched watched;
    watch(started.value(), worker.ceiling, cancelled, watched);
    close(started->from);
    int status = 0;
    while (waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ending_of(watched, status);
}

namespace {

void say_line(const json::object& line) {
    std::string text = json::serialize(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

WorkEnd run_work(const ConversionWork& work, const Worker& worker,
                 const std::atomic<bool>& cancelled) {
    return run_work(work_json(work), worker, cancelled);
}

WorkEnd run_work(const PictureWork& work, const Worker& worker,
                 const std::atomic<bool>& cancelled) {
    return run_work(work_json(work), worker, cancelled);
}

int job_worker_main() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    boost::system::error_code ec;
    json::value request = json::parse(text, ec);
    if (ec || !request.is_object()) {
        std::fputs("rdgld --job-worker: no work on the standard input\n", stderr);
        return 1;
    }
    const json::object& work = request.as_object();
    StepSink step = [](std::string_view name) { say_line({{"step", name}}); };
    json::object result;
    try {
        const json::value* kind = work.if_contains("work");
        if (kind != nullptr && kind->is_string() && kind->as_string() == "picture") {
            result = draw_picture(picture_work_of(work), step);
        } else {
            result = convert_job(conversion_work_of(work), step);
        }
    } catch (const std::bad_alloc&) {
        result = {{"ok", false}, {"out_of_memory", true}};
    }
    say_line(result);
    return 0;
}

}  // namespace zmf::station
