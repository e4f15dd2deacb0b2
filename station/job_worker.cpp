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

#include "station/job_work.hpp"

namespace rdgl::station {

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

// Takes the worker's lines as they come: the last step begun, and the result.
void take_lines(std::string& pending, WorkOutcome& outcome, bool& has_result) {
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
            outcome.step = std::string(step->as_string());
        } else if (o.contains("ok")) {
            outcome.result = o;
            has_result = true;
        }
    }
}

}  // namespace

WorkOutcome run_work(const json::object& work, const Worker& worker,
                     const std::atomic<bool>& cancelled) {
    const uint64_t ceiling = worker.ceiling;
    WorkOutcome outcome;
    int to_worker[2];
    int from_worker[2];
    if (pipe2(to_worker, O_CLOEXEC) != 0) {
        outcome.why = std::string("no pipe for the work: ") + std::strerror(errno);
        return outcome;
    }
    if (pipe2(from_worker, O_CLOEXEC) != 0) {
        outcome.why = std::string("no pipe for the work: ") + std::strerror(errno);
        close(to_worker[0]);
        close(to_worker[1]);
        return outcome;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        become_worker(to_worker[0], from_worker[1], ceiling, parent, worker.program.c_str());
    }
    close(to_worker[0]);
    close(from_worker[1]);
    if (pid < 0) {
        outcome.why = std::string("the work cannot be started: ") + std::strerror(errno);
        close(to_worker[1]);
        close(from_worker[0]);
        return outcome;
    }
    write_all(to_worker[1], json::serialize(work) + "\n");
    close(to_worker[1]);
    std::string pending;
    bool has_result = false;
    bool killed_for_memory = false;
    bool killed_for_closing = false;
    char block[4096];
    long started_kib = -1;
    while (true) {
        pollfd p{from_worker[0], POLLIN, 0};
        int ready = poll(&p, 1, 20);
        if (ready > 0) {
            ssize_t n = read(from_worker[0], block, sizeof block);
            if (n > 0) {
                pending.append(block, static_cast<std::size_t>(n));
                take_lines(pending, outcome, has_result);
                continue;
            }
            if (n == 0 || errno != EINTR) {
                break;  // the worker has ended (or closed its output)
            }
        }
        long resident = resident_kib(pid);
        outcome.peak_kib = std::max(outcome.peak_kib, resident);
        // Watched, the ceiling is for the work: what the worker holds when it begins its first
        // step (its libraries, the sanitizer's own) is not counted.
        if (!kLimitData && started_kib < 0 && !outcome.step.empty()) {
            started_kib = resident;
        }
        long counted = kLimitData ? resident : resident - std::max(0L, started_kib);
        if (static_cast<uint64_t>(std::max(0L, counted)) * 1024 > ceiling && !killed_for_memory) {
            killed_for_memory = true;
            kill(pid, SIGKILL);
        }
        if (cancelled && !killed_for_closing) {
            killed_for_closing = true;
            kill(pid, SIGKILL);
        }
    }
    close(from_worker[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.peak_kib = std::max(outcome.peak_kib, usage.ru_maxrss);
    if (killed_for_closing) {
        outcome.end = WorkOutcome::End::cancelled;
    } else if (has_result) {
        const json::value* memory = outcome.result.if_contains("out_of_memory");
        outcome.end = memory != nullptr && memory->is_bool() && memory->as_bool()
                          ? WorkOutcome::End::out_of_memory
                          : WorkOutcome::End::done;
    } else if (killed_for_memory) {
        outcome.end = WorkOutcome::End::out_of_memory;
    } else {
        outcome.end = WorkOutcome::End::broken;
        outcome.why = WIFSIGNALED(status)
                          ? "the work ended with signal " + std::to_string(WTERMSIG(status))
                          : "the work ended with status " + std::to_string(WEXITSTATUS(status)) +
                                " and no result";
    }
    return outcome;
}

namespace {

void say_line(const json::object& line) {
    std::string text = json::serialize(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

WorkOutcome run_work(const ConversionWork& work, const Worker& worker,
                     const std::atomic<bool>& cancelled) {
    return run_work(work_json(work), worker, cancelled);
}

WorkOutcome run_work(const PictureWork& work, const Worker& worker,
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

}  // namespace rdgl::station
