// One run of the sender.
#include "send/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "send/journal.hpp"
#include "send/link.hpp"
#include "send/model.hpp"
#include "send/options.hpp"
#include "send/port.hpp"
#include "send/sender.hpp"
#include "send/stream.hpp"
#include "version/project_version.hpp"

namespace rdgl::send {

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char* handshake_name(Handshake h) {
    switch (h) {
        case Handshake::automatic:
            return "auto";
        case Handshake::query:
            return "query";
        case Handshake::xonxoff:
            return "xonxoff";
        case Handshake::rtscts:
            return "rtscts";
        case Handshake::enqack:
            return "enqack";
        case Handshake::none:
            return "none";
    }
    return "";
}

std::string answer_line(const char* what, const std::optional<std::string>& answer) {
    return std::string("  ") + what + ": " + (answer ? *answer : std::string("no answer")) + "\n";
}

int run_probe(const SendOptions& options, zmf::ByteSink& err) {
    Port port;
    std::string error = open_port(options.device, port);
    if (error.empty() && port.kind != DeviceKind::serial) {
        error = "rdglsend: --probe needs a serial port; '" + options.device + "' is none\n";
    }
    if (error.empty()) {
        error = set_up_serial(port, options, Handshake::none);
    }
    if (!error.empty()) {
        err.write(error);
        close_port(port);
        return kFailure;
    }
    watch_signals(port);
    Link link(port.fd);
    double t = options.reply_timeout;
    std::optional<std::string> identity = link.ask("OI;", t);
    std::optional<std::string> size = link.ask("\x1b.L", t);
    std::optional<std::string> free = link.ask("\x1b.B", t);
    std::optional<std::string> status = link.ask("\x1b.O", t);
    std::optional<std::string> last_error = link.ask("\x1b.E", t);
    close_port(port);
    std::string report = "rdglsend: " + options.device + "\n";
    report += answer_line("identification (OI;)", identity);
    report += answer_line("buffer size (ESC . L)", size);
    report += answer_line("free space (ESC . B)", free);
    report += answer_line("status (ESC . O)", status);
    report += answer_line("last error (ESC . E)", last_error);
    if (free) {
        report += "  recommended: --handshake query (or auto)\n";
    } else {
        report +=
            "  recommended: --handshake xonxoff or rtscts, as the plotter is set; it does not "
            "answer ESC . B\n";
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    bool answered = identity || size || free || status || last_error;
    return answered ? 0 : kFailure;
}

// Where pen changes are asked for: the controlling terminal, or the one RDGLSEND_TERMINAL
// names (for tests and for a plot started from another window).
int open_terminal() {
    const char* named = std::getenv("RDGLSEND_TERMINAL");
    int fd = open(named != nullptr && *named != '\0' ? named : "/dev/tty",
                  O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int run_sender(const std::vector<std::string_view>& args, zmf::ByteSink& err) {
    SendOptions options;
    std::string error = parse_send_options(args, options);
    if (!error.empty()) {
        err.write(error);
        err.write(kUsageLine);
        return kUsage;
    }
    if (options.help || options.version) {
        std::string text = options.help ? std::string(kHelp) : zmf::version_text("rdglsend");
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (options.probe) {
        return run_probe(options, err);
    }

    int terminal = -1;
    if (options.pen_change && (terminal = open_terminal()) < 0) {
        err.write("rdglsend: --pen-change needs a terminal to ask for the pens on\n");
        return kUsage;
    }

    StreamFile stream;
    error = open_stream(options.stream, stream);
    if (!error.empty()) {
        err.write(error);
        return kFailure;
    }
    uint64_t start = 0;
    std::string journal = options.journal;
    if (!options.resume.empty()) {
        std::optional<JournalEntry> entry = read_journal(options.resume);
        if (!entry) {
            err.write("rdglsend: cannot read journal '" + options.resume + "'\n");
            return kFailure;
        }
        if (entry->stream_size != stream.size || entry->stream_hash != stream.hash) {
            err.write("rdglsend: journal '" + options.resume + "' is for another stream than '" +
                      options.stream + "'\n");
            return kFailure;
        }
        start = entry->drawn;
        if (journal.empty()) {
            journal = options.resume;
        }
    }
    TimeTable times = TimeTable::of(stream);

    Port port;
    error = open_port(options.device, port);
    if (!error.empty()) {
        err.write(error);
        return kFailure;
    }
    Handshake handshake = options.handshake;
    if (port.kind != DeviceKind::serial) {
        if (handshake != Handshake::automatic && handshake != Handshake::none) {
            err.write(std::string("rdglsend: --handshake ") + handshake_name(handshake) +
                      " needs a serial port; the kernel paces a printer port or a file\n");
            close_port(port);
            return kUsage;
        }
        handshake = Handshake::none;
    } else {
        Handshake line_mode = handshake == Handshake::automatic ? Handshake::none : handshake;
        error = set_up_serial(port, options, line_mode);
        if (!error.empty()) {
            err.write(error);
            close_port(port);
            return kFailure;
        }
    }
    watch_signals(port);
    Link link(port.fd);

    long buffer_size = 0;
    if (port.kind == DeviceKind::serial &&
        (handshake == Handshake::automatic || handshake == Handshake::query)) {
        std::optional<long> free = link.ask_number("\x1b.B", options.reply_timeout);
        if (!free) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options.reply_timeout);
            err.write("rdglsend: the plotter does not answer ESC . B within " +
                      std::string(seconds) +
                      " s; choose --handshake xonxoff, rtscts or enqack as the plotter is set "
                      "(rdglsend --probe shows what it answers)\n");
            close_port(port);
            return kFailure;
        }
        handshake = Handshake::query;
        std::optional<long> size = link.ask_number("\x1b.L", options.reply_timeout);
        buffer_size = options.buffer ? *options.buffer : size ? *size : *free;
    }

    std::string preamble;
    int pen_at_start = 0;
    if (start > 0) {
        PlotterState state = state_at(stream, start);
        preamble = resume_preamble(state);
        pen_at_start = state.pen;
    }
    Plot plot{options, handshake, port,         link,        stream,  times,   err,
              start,   preamble,  pen_at_start, buffer_size, journal, terminal};
    int status = send_plot(plot);
    close_port(port);
    close_stream(stream);
    if (terminal >= 0) {
        close(terminal);
    }
    return status;
}

}  // namespace rdgl::send
