// Running the real zmf2rd binary from tests, and the files around it.
#include "tests/helpers/cli_support.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zmf::test {

namespace fs = std::filesystem;

// Runs programs in child processes for the tests and prepares the files and folders they work on.
// run_binary goes through run_program, which waits for the child and returns its status with the
// captured output. spawn_binary goes through spawn_program, which returns the process id at once,
// so the caller can signal the child and must wait for it. A SmallDisk inside a scratch directory
// has to be unmounted before that directory is removed.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A missing or empty file gives an empty string: inserting no characters only sets the
    // stream's fail bit.
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Outcome run_binary(const fs::path& dir, const std::vector<std::string>& args,
                   const fs::path& stdin_path, bool stdout_broken) {
    // A converter built for another machine is checked by naming it and the emulator that
    // runs it (qemu-aarch64, qemu-arm).
    const char* under_test = std::getenv("ZMF2RD_UNDER_TEST");
    const char* emulator = std::getenv("ZMF2RD_EMULATOR");
    std::string binary = under_test != nullptr ? under_test : ZMF2RD_BINARY;
    // An emulator variable that is set but empty counts as unset.
    if (emulator == nullptr || *emulator == '\0') {
        return run_program(binary, dir, args, stdin_path, stdout_broken);
    }
    // The emulator becomes the program to run, and the converter moves to its first argument.
    std::vector<std::string> emulated{binary};
    emulated.insert(emulated.end(), args.begin(), args.end());
    return run_program(emulator, dir, emulated, stdin_path, stdout_broken);
}

Outcome run_program(const std::string& program_path, const fs::path& dir,
                    const std::vector<std::string>& args, const fs::path& stdin_path,
                    bool stdout_broken) {
    fs::path err_path = dir / "stderr.captured";
    fs::path out_path = dir / "stdout.captured";
    int pipe_fds[2] = {-1, -1};
    if (stdout_broken && pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return {};
    }
    if (stdout_broken) {
        // The reading end is gone before the program starts: its first write always finds
        // the pipe broken, however the two processes are scheduled.
        close(pipe_fds[0]);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Relative operands such as in.zmf are found in dir. The capture files are opened after
        // this step, so dir should be absolute, or their paths would be resolved from inside it.
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        // The copy that dup2 makes does not inherit O_CLOEXEC, so the program keeps descriptor 2
        // but not this extra one.
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(err, 2);
        if (stdout_broken) {
            dup2(pipe_fds[1], 1);
            close(pipe_fds[1]);
        } else {
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(out, 1);
        }
        // The standard input last, so that a closed one stays closed.
        int in = stdin_path.empty() ? -1 : open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            dup2(in, 0);
        } else {
            // Any later open would be given descriptor 0, the lowest one free. A stdin_path that
            // cannot be opened ends up here too.
            close(0);
        }
        std::vector<char*> argv;
        std::string program = program_path;
        argv.push_back(program.data());
        // execv wants pointers to writable text, so the copies must live until the call.
        std::vector<std::string> copies(args);
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit ends the child without running the test process's
        // exit handlers or flushing its buffers.
        _exit(127);
    }
    if (stdout_broken) {
        close(pipe_fds[1]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    // A child killed by a signal is reported as shells do it: SIGTERM, 15, gives 143.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.err = read_file(err_path);
    o.out = read_file(out_path);
    return o;
}

// The environment variables are not consulted here, so the process id belongs to the converter
// itself and not to an emulator.
int spawn_binary(const std::vector<std::string>& args, int stdin_fd) {
    return spawn_program(ZMF2RD_BINARY, args, stdin_fd);
}

int spawn_program(const std::string& program_path, const std::vector<std::string>& args,
                  int stdin_fd) {
    pid_t pid = fork();
    if (pid == 0) {
        // SIGQUIT, SIGXCPU and SIGXFSZ dump core by default; the zero limit outlives execv and
        // keeps core files out of the working directory.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Without a descriptor the child reads an immediate end of input, unlike in run_program,
        // where standard input is closed.
        dup2(stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY), 0);
        std::vector<std::string> copies(args);
        std::string program = program_path;
        std::vector<char*> argv{program.data()};
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// A missing privilege or a failed mount does not throw: the reason goes into why_, and mounted_
// stays unset so that a test can skip.
SmallDisk::SmallDisk(const fs::path& folder, int kib) : folder_(folder) {
    if (geteuid() != 0) {
        why_ = "needs root to mount a small tmpfs for a full disk";
        return;
    }
    fs::create_directories(folder_);
    std::string size = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    unmount();
}

// Clearing the flag makes a second call harmless, so a test may unmount early and leave the
// destructor nothing to do.
void SmallDisk::unmount() {
    if (mounted_) {
        umount(folder_.c_str());
        mounted_ = false;
    }
}

fs::path scratch_dir(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps test programs running side by side apart; within one process the name
    // must be unique, since an existing directory is emptied.
    fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") /
                   ("zmf_cli_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void remove_scratch_dir(const fs::path& dir) {
    // Tries for about a second, 20 times 50 ms, then gives up silently and leaves the directory
    // behind.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace zmf::test
