// rdgl: the print queue's backend to a pen plotter, built on rdglsend's sending engine. The
// spooler runs it as "rdgl job-id user title copies options [file]" with the queue's device
// URI (rdgl:/dev/ttyUSB0?baud=9600&handshake=query) in DEVICE_URI; it sends the plotter
// stream paced by the plotter's handshake and reports progress. Run without arguments it
// lists the serial ports it finds.
//
// It runs as root, so it opens only a plotter's port (a serial or printer port, checked on
// the opened descriptor), never creates or empties a file, and keeps each job's journal in a
// folder of its own: a job that the queue sends again after a stall goes on from where the
// plotter stopped instead of drawing again over the half-drawn sheet.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cups/serial_ports.hpp"
#include "cups/status_lines.hpp"
#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "requests/device_uri.hpp"
#include "send/run.hpp"

#ifndef RDGL_JOURNAL_DIR
#define RDGL_JOURNAL_DIR "/var/spool/rdgl"
#endif

namespace {

// The spooler's backend exit statuses.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;        // the queue's error policy decides what follows
constexpr int kBackendStop = 4;          // the queue is set up wrongly, or the sheet needs a person
constexpr int kBackendRetryCurrent = 7;  // the job again, at once: its stream was read already
// How often a port that another program holds (the plot station, a user's rdglsend) is
// tried again, as the queue's other backends wait for a busy printer.
constexpr unsigned int kBusyPortWaitSeconds = 5;

void list_devices() {
    for (const std::string& port : zmf::cups::serial_ports()) {
        std::printf("serial %s \"Unknown\" \"RD-GL I pen plotter on %s\"\n",
                    zmf::requests::discovered_uri(port).c_str(), port.c_str());
    }
    std::fflush(stdout);
}

void drain_standard_input() {
    char block[1 << 16];
    while (true) {
        ssize_t n = read(0, block, sizeof block);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

// The status line of the message a refused job ended with.
std::string error_line(const std::string& message) {
    std::string lines;
    zmf::io::StringSink sink(lines);
    zmf::cups::SenderStatus status(sink);
    status.say(zmf::io::Severity::error, message);
    status.finish();
    // Each line ends with its line end: the last one starts after the one before.
    std::size_t before = lines.size() < 2 ? std::string::npos : lines.rfind('\n', lines.size() - 2);
    return before == std::string::npos ? lines : lines.substr(before + 1);
}

// The INFO line of a message (a busy port's, which is waited for and no error).
std::string info_line(const std::string& message) {
    std::string line = "INFO: ";
    for (char c : message) {
        if (c == '\n') {
            break;
        }
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return line + "\n";
}

// The sender's messages as status lines, its errors held back until the run's ending is
// known: a busy port is waited for, not reported as the job's error.
class ErrorsHeldBack final : public zmf::io::MessageSink {
  public:
    explicit ErrorsHeldBack(zmf::io::MessageSink& out) : out_(out) {}
    void say(zmf::io::Severity severity, std::string_view text) override {
        if (severity == zmf::io::Severity::error) {
            held_.emplace_back(text);
        } else {
            out_.say(severity, text);
        }
    }
    void progress(int percent, std::string_view text) override { out_.progress(percent, text); }
    void pass_on() {
        for (const std::string& text : held_) {
            out_.say(zmf::io::Severity::error, text);
        }
        held_.clear();
    }

  private:
    zmf::io::MessageSink& out_;
    std::vector<std::string> held_;
};

// A job that the backend refuses still reads its input to the end, so that the filter before
// it finishes cleanly; its reason is said again then, after the filter's last words, so that
// the queue's state shows it, not a broken pipe's or a comment line's.
void refuse_job(bool has_file, zmf::io::ByteSink& err, const std::string& reason) {
    std::fflush(stderr);
    if (!has_file) {
        drain_standard_input();
    }
    if (!reason.empty()) {
        err.write(reason);
    }
    std::fflush(stderr);
}

// The folder of the journals: root's own, made where missing, refused where anyone else
// could write to it or it is no folder (a link, say). The spooler's environment may name
// another (RDGL_JOURNAL_DIR), as a test's does.
zmf::io::Result<std::string> journal_folder() {
    const char* named = std::getenv("RDGL_JOURNAL_DIR");
    std::string folder = named != nullptr && *named == '/' ? named : RDGL_JOURNAL_DIR;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return zmf::io::Status::failure("cannot make the journal folder " + folder + ": " +
                                        std::strerror(errno));
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return zmf::io::Status::failure(
            "the journal folder " + folder +
            " is no folder of the backend's own user that only it may write to");
    }
    return folder;
}

// A job's id is a number; anything else has no journal.
bool is_job_id(std::string_view id) {
    if (id.empty() || id.size() > 12) {
        return false;
    }
    for (char c : id) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zmf::io::ClosedStandardFds closed = zmf::io::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 1) {
        list_devices();
        return kBackendOk;
    }
    zmf::io::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: rdgl job-id user title copies options [file]\n");
        return kBackendFailed;
    }
    bool has_file = argc == 7;
    const char* uri = std::getenv("DEVICE_URI");
    zmf::io::Result<zmf::requests::DeviceUri> parsed =
        zmf::requests::parse_device_uri(uri != nullptr ? uri : argv[0]);
    if (!parsed.ok()) {
        err.write("ERROR: " + parsed.message() + "\n");
        refuse_job(has_file, err, "ERROR: " + parsed.message() + "\n");
        return kBackendStop;
    }
    const zmf::requests::DeviceUri& device = parsed.value();

    zmf::io::Result<std::string> folder = journal_folder();
    std::string journal;
    if (!folder.ok()) {
        err.write("WARNING: " + folder.message() +
                  "; a stalled job cannot go on where it stopped\n");
    } else if (is_job_id(argv[1])) {
        journal = folder.value() + "/job-" + std::string(argv[1]) + ".journal";
    }

    zmf::send::SendRequest request{.options = device.settings, .command = {}};
    request.options.progress = zmf::send::ProgressStyle::lines;
    request.options.journal = journal;
    request.options.stream = has_file ? argv[6] : "-";
    request.options.device = device.port;
    zmf::send::SenderContext context;
    context.policy = zmf::send::DevicePolicy::plotter_port_only;
    context.stdin_closed = closed.input;
    context.resume_matching_journal = true;
    using zmf::send::Ending;
    zmf::send::SendOutcome outcome;
    for (bool waited = false;; waited = true) {
        zmf::cups::SenderStatus status_lines(err);
        ErrorsHeldBack sink(status_lines);
        outcome = zmf::send::send_stream(request, sink, context);
        if (outcome.ending != Ending::device_busy) {
            sink.pass_on();
            status_lines.finish();
            break;
        }
        status_lines.finish();
        if (!has_file) {
            // The standard input is spent: the spooler gives the job again.
            err.write(info_line(outcome.message));
            std::fflush(stderr);
            return kBackendRetryCurrent;
        }
        if (!waited) {
            err.write(info_line(outcome.message) + "INFO: waiting for the port to be free\n");
            std::fflush(stderr);
        }
        sleep(kBusyPortWaitSeconds);
    }
    switch (outcome.ending) {
        case Ending::done:
            if (!journal.empty()) {
                unlink(journal.c_str());
            }
            std::fflush(stderr);
            return kBackendOk;
        case Ending::usage:
        case Ending::device_refused:
        case Ending::device_missing:
            refuse_job(has_file, err, error_line(outcome.message));
            return kBackendStop;
        case Ending::not_resumable:
            err.write(error_line(outcome.message) +
                      "ERROR: the job was cut short and cannot go on where it stopped; clear the "
                      "sheet, cancel the job and print it again, then enable the queue "
                      "(cupsenable)\n");
            std::fflush(stderr);
            return kBackendStop;
        case Ending::stalled:
            // Sent again from the start, the job would draw over the half-drawn sheet; the
            // queue stops until someone has seen to the plotter.
            err.write(journal.empty()
                          ? "ERROR: the plotter stopped taking the plot; see to it and clear the "
                            "sheet, then enable the queue again (cupsenable): without a journal "
                            "the job starts again from its beginning\n"
                          : "ERROR: the plotter stopped taking the plot; see to it, then enable "
                            "the queue again (cupsenable): the job goes on from where it "
                            "stopped\n");
            std::fflush(stderr);
            return kBackendStop;
        default:
            std::fflush(stderr);
            return kBackendFailed;
    }
}
