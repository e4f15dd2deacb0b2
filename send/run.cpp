// One run of the sender.
#include "send/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "io/exit_status.hpp"
#include "io/same_file.hpp"
#include "rdgl/words.hpp"
#include "send/cut_plot.hpp"
#include "send/default_journal.hpp"
#include "send/handshake.hpp"
#include "send/journal.hpp"
#include "send/link.hpp"
#include "send/model.hpp"
#include "send/options.hpp"
#include "send/port.hpp"
#include "send/sender.hpp"
#include "send/stream.hpp"
#include "send/terminal_prompt.hpp"
#include "version/project_version.hpp"

namespace zmf::send {

namespace {

// Text for the standard output; a failed write (a full disk, a closed pipe) is a failure.
bool print(const std::string& text, zmf::io::MessageSink& messages) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    messages.say(zmf::io::Severity::error,
                 std::string("rdglsend: cannot write to the standard output: ") +
                     std::strerror(errno) + "\n");
    return false;
}

std::string answer_line(const char* what, const std::optional<std::string>& answer) {
    return std::string("  ") + what + ": " + (answer ? *answer : std::string("no answer")) + "\n";
}

// The port, put back as it was and closed whichever way the run ends.
struct PortGuard {
    Port port;
    ~PortGuard() { close_port(port); }
};

// A descriptor closed whichever way the run ends.
struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

struct StreamGuard {
    StreamFile stream;
    ~StreamGuard() { close_stream(stream); }
};

SendOutcome failure(zmf::io::MessageSink& messages, const std::string& message,
                    Ending ending = Ending::failed) {
    messages.say(zmf::io::Severity::error, message);
    return {ending == Ending::usage ? zmf::io::kExitUsage : zmf::io::kExitFailure, ending, message};
}

// Opens the device without creating or emptying anything; a failure's outcome, or none. A
// refusal under the backend's policy is its own kind of ending.
std::optional<SendOutcome> open_device(const SendOptions& options, const SenderContext& context,
                                       Port& port, zmf::io::MessageSink& messages) {
    zmf::io::Status opened = open_port(options.device, port, context.policy, options.timeout);
    if (opened.ok()) {
        return std::nullopt;
    }
    switch (opened.fault()) {
        case zmf::io::Fault::busy: {
            SendOutcome busy = failure(messages, opened.message(), Ending::device_busy);
            busy.details.holder = port.holder;
            return busy;
        }
        case zmf::io::Fault::missing:
            return failure(messages, opened.message(), Ending::device_missing);
        case zmf::io::Fault::refused:
            return failure(messages, opened.message(), Ending::device_refused);
        default:
            return failure(messages, opened.message());
    }
}

// The link to the port, and what stops a plot on it: the signals, or the flag of the program
// around the sender (whose other signals still put the port back).
Link watched_link(Port& port, const SenderContext& context) {
    Link link(port.channel(), port.serial ? &*port.serial : nullptr);
    if (context.stop == nullptr) {
        watch_signals();
    } else {
        zmf::io::watch_ending_signals(zmf::io::Interrupts::end_the_run);
        link.stop_on(*context.stop);
    }
    return link;
}

SendOutcome run_probe(const SendOptions& options, const SenderContext& context,
                      zmf::io::MessageSink& messages) {
    PortGuard guard;
    Port& port = guard.port;
    if (std::optional<SendOutcome> refused = open_device(options, context, port, messages)) {
        return *refused;
    }
    if (port.kind != DeviceKind::serial) {
        return failure(messages,
                       "rdglsend: --probe needs a serial port; '" + options.device + "' is none\n");
    }
    if (zmf::io::Status set = set_up_serial(port, options.line); !set.ok()) {
        return failure(messages, set.message());
    }
    Link link = watched_link(port, context);
    double t = options.reply_timeout;
    std::optional<std::string> identity = link.ask(rdgl::words::kAskIdentity, t);
    std::optional<std::string> size = link.ask(rdgl::words::kAskBufferSize, t);
    std::optional<std::string> free = link.ask(rdgl::words::kAskFreeSpace, t);
    std::optional<std::string> status = link.ask(rdgl::words::kAskStatus, t);
    std::optional<std::string> last_error = link.ask(rdgl::words::kAskLastError, t);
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
    ProbeAnswers answers{identity, size, free, status, last_error};
    if (context.print_probe && !print(report, messages)) {
        return {zmf::io::kExitFailure, Ending::failed, {}, answers};
    }
    bool answered = identity || size || free || status || last_error;
    return {answered ? 0 : zmf::io::kExitFailure, answered ? Ending::done : Ending::failed,
            answered ? std::string() : "rdglsend: the plotter answered nothing", answers};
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

// Whether two names lead to the same file (through links too).
bool same_file(const std::string& a, const std::string& b) {
    struct stat st {};
    return stat(a.c_str(), &st) == 0 && zmf::io::is_same_file(st, b);
}

}  // namespace

SendOutcome run_sender(const std::vector<std::string_view>& args, zmf::io::MessageSink& messages,
                       const SenderContext& context) {
    SendRequest request;
    if (zmf::io::Status parsed = parse_send_options(args, request.options); !parsed.ok()) {
        messages.say(zmf::io::Severity::error, parsed.message());
        messages.say(zmf::io::Severity::usage, kUsageLine);
        return {zmf::io::kExitUsage, Ending::usage, parsed.message()};
    }
    if (request.options.help || request.options.version) {
        std::string text = request.options.help ? help_text() : zmf::version_text("rdglsend");
        return print(text, messages) ? SendOutcome{0, Ending::done, {}}
                                     : SendOutcome{zmf::io::kExitFailure, Ending::failed, {}};
    }
    request.command.assign(args.begin(), args.end());
    return send_stream(request, messages, context);
}

namespace {

// Where a plot begins, and what it keeps: worked out, and checked, before anything is opened.
struct Start {
    uint64_t offset = 0;            // the stream's bytes already drawn
    std::string journal;            // where the progress is kept; empty for none
    std::string resume;             // the journal gone on from; empty for a plot from the start
    std::string preamble;           // what restores the plotter's state before offset
    int pen = 0;                    // the pen in hand at offset
    bool default_journal = false;   // the journal is one of the sender's own, not the user's
    std::vector<int> skipped_pens;  // the pens whose lines the journal says were left out
};

// The checks that come before anything is opened for writing; a failure's outcome, or none.
std::optional<SendOutcome> refuse_names(const SendOptions& options, const SenderContext& context,
                                        zmf::io::MessageSink& messages) {
    if (options.stream == "-" && context.stdin_closed) {
        return failure(messages,
                       "rdglsend: cannot open stream '-': the standard input is closed\n");
    }
    if (options.stream != "-" && same_file(options.stream, options.device)) {
        return failure(messages, "rdglsend: the device '" + options.device + "' is the stream '" +
                                     options.stream + "' itself\n");
    }
    for (const std::string* journal : {&options.journal, &options.resume}) {
        if (journal->empty()) {
            continue;
        }
        if ((options.stream != "-" && same_file(options.stream, *journal)) ||
            same_file(options.device, *journal)) {
            return failure(messages, "rdglsend: the journal '" + *journal +
                                         "' is the stream or the device itself\n");
        }
    }
    return std::nullopt;
}

// The journal that start.resume names, checked against the stream: the offset it names is
// where the plot goes on.
std::optional<SendOutcome> check_resume(const SendOptions& options, const StreamFile& stream,
                                        Start& start, zmf::io::MessageSink& messages) {
    const std::string& resume = start.resume;
    std::optional<JournalEntry> entry = read_journal(resume);
    if (!entry) {
        return failure(messages, "rdglsend: cannot read journal '" + resume + "'\n");
    }
    if (entry->stream_size != stream.size || entry->stream_hash != stream.hash) {
        return failure(messages, "rdglsend: journal '" + resume + "' is for another stream than '" +
                                     options.stream + "'\n");
    }
    if (entry->drawn > stream.size || !stream.index.boundary(entry->drawn)) {
        return failure(messages, "rdglsend: journal '" + resume + "' says " +
                                     std::to_string(entry->drawn) +
                                     " bytes were drawn, which is inside an instruction of '" +
                                     options.stream + "'\n");
    }
    start.offset = entry->drawn;
    start.skipped_pens = entry->skipped_pens;
    if (start.journal.empty()) {
        start.journal = resume;
    }
    return std::nullopt;
}

// The journal to go on from and the offset it names, checked against the stream; the print
// queue's backend goes on from its own journal where it is for this stream.
std::optional<SendOutcome> find_resume(const SendOptions& options, const SenderContext& context,
                                       const StreamFile& stream, Start& start,
                                       zmf::io::MessageSink& messages) {
    start.journal = options.journal;
    start.resume = options.resume;
    if (start.resume.empty() && context.resume_matching_journal && !start.journal.empty()) {
        std::optional<JournalEntry> entry = read_journal(start.journal);
        if (entry && entry->stream_size == stream.size && entry->stream_hash == stream.hash &&
            entry->drawn < stream.size) {
            start.resume = start.journal;
        }
    }
    if (start.resume.empty()) {
        return std::nullopt;
    }
    return check_resume(options, stream, start, messages);
}

// A plot from the command line of a stream that a journal says was cut (its own, or the one
// named with --journal) is not drawn from its start again over the half-drawn sheet, nor is
// that journal written over, without being told: a person at a terminal is asked whether to
// resume, start again or quit; without a terminal the run stops, naming both ways on.
// --resume and --from-start say it already. A journal of another stream that --journal
// names is not written over without --from-start either.
std::optional<SendOutcome> guard_cut_plot(const SendRequest& request, const SenderContext& context,
                                          const StreamFile& stream, int terminal, Start& start,
                                          zmf::io::MessageSink& messages) {
    const SendOptions& options = request.options;
    if (!context.guard_cut_plots || !start.resume.empty() || options.from_start) {
        return std::nullopt;
    }
    // A file that --journal names and that is something else than a journal is the user's,
    // not the sender's to write over.
    struct stat named {};
    if (!options.journal.empty() && stat(options.journal.c_str(), &named) == 0 &&
        S_ISREG(named.st_mode) && named.st_size > 0 && !read_journal(options.journal)) {
        return failure(messages, "rdglsend: '" + options.journal +
                                     "' is no journal of rdglsend; name another --journal, or "
                                     "give --from-start to write over it\n");
    }
    std::optional<CutPlot> cut = find_cut_plot(
        {options.journal, default_journal_path(options.stream, stream.hash)}, stream, true);
    if (!cut) {
        return std::nullopt;
    }
    if (!cut->this_stream) {
        return failure(messages, "rdglsend: the journal '" + cut->journal +
                                     "' says another stream was cut (" + grouped(cut->entry.drawn) +
                                     " of " + grouped(cut->entry.stream_size) +
                                     " bytes drawn); name another --journal, or give "
                                     "--from-start to write over it\n");
    }
    const rdgl::TimeTable& times = stream.index.times();
    double percent = times.total() > 0 ? 100.0 * times.at(cut->entry.drawn) / times.total()
                                       : 100.0 * static_cast<double>(cut->entry.drawn) /
                                             static_cast<double>(stream.size);
    std::string what = "'" + options.stream + "' was " + cut_words(*cut, percent);
    // The command that goes on keeps the journal it goes on from.
    std::vector<std::string_view> args;
    for (const std::string& word : request.command) {
        if (word != "--no-journal") {
            args.push_back(word);
        }
    }
    FdGuard opened;
    if (terminal < 0) {
        terminal = opened.fd = open_terminal();
    }
    if (terminal < 0) {
        return failure(messages,
                       "rdglsend: " + what + ", as its journal '" + cut->journal +
                           "' says; to go on from there: " + resume_command(args, cut->journal) +
                           "; to plot it again from its start, on a fresh sheet, give "
                           "--from-start\n");
    }
    switch (ask_about_cut(terminal, "rdglsend: " + what + ": resume, start again, or quit?")) {
        case CutChoice::resume:
            start.resume = cut->journal;
            if (start.journal.empty()) {
                start.journal = cut->journal;
            }
            return check_resume(options, stream, start, messages);
        case CutChoice::from_start:
            return std::nullopt;
        case CutChoice::quit:
            break;
    }
    return failure(
        messages, "rdglsend: nothing sent; the journal '" + cut->journal + "' is kept as it was\n");
}

// Where the plot goes on: the plotter's state there, restored by a preamble; refused where
// an instruction before it has an effect a resume cannot restore.
std::optional<SendOutcome> find_preamble(const SendOptions& options, const StreamFile& stream,
                                         Start& start, zmf::io::MessageSink& messages) {
    if (start.offset == 0) {
        return std::nullopt;
    }
    rdgl::ResumePoint point = resume_point(stream, start.offset);
    if (!point.unfollowed.empty()) {
        SendOutcome refused =
            failure(messages,
                    "rdglsend: '" + options.stream + "' uses the instruction " + point.unfollowed +
                        ", whose effect on the plotter a resume cannot "
                        "restore; plot it again from its start\n",
                    Ending::not_resumable);
        refused.details.instruction = point.unfollowed;
        return refused;
    }
    start.pen = point.state.pen;
    // Inside the lines of a pen that was left out, that pen is not taken up again.
    if (std::find(start.skipped_pens.begin(), start.skipped_pens.end(), point.state.pen) !=
        start.skipped_pens.end()) {
        point.state.pen = 0;
    }
    start.preamble = resume_preamble(point.state);
    return std::nullopt;
}

// A plot from the command line keeps a journal of its own where none is named. The journal
// is written before the device is opened: one that cannot be written is said now, not named
// later as the way to go on. The default one is not the user's to fix first: the plot goes
// on without it.
std::optional<SendOutcome> keep_journal(const SendOptions& options, const SenderContext& context,
                                        const StreamFile& stream, Start& start,
                                        zmf::io::MessageSink& messages) {
    start.default_journal =
        !start.resume.empty() && start.journal == start.resume && in_default_folder(start.journal);
    if (start.journal.empty() && !options.no_journal && context.journal_by_default) {
        zmf::io::Result<std::string> journal = default_journal_for(options.stream, stream.hash);
        start.default_journal = true;
        if (journal.ok()) {
            start.journal = journal.value();
        } else {
            messages.say(zmf::io::Severity::warning,
                         "rdglsend: warning: no journal for this plot (" + journal.message() +
                             "): a stop cannot be resumed\n");
        }
    }
    if (start.journal.empty() ||
        write_journal(start.journal, {stream.size, stream.hash, start.offset})) {
        return std::nullopt;
    }
    std::string why = std::strerror(errno);
    if (!start.default_journal) {
        return failure(messages,
                       "rdglsend: cannot write the journal '" + start.journal + "': " + why + "\n");
    }
    messages.say(zmf::io::Severity::warning, "rdglsend: warning: no journal for this plot ('" +
                                                 start.journal + "' cannot be written: " + why +
                                                 "): a stop cannot be resumed\n");
    start.journal.clear();
    return std::nullopt;
}

// The handshake a device can take: a printer port or a file is paced by the kernel. A plain
// copy is made only now that every check has passed, and a serial port is set up raw.
std::optional<SendOutcome> set_up_device(const SendOptions& options, Port& port,
                                         Handshake& handshake, zmf::io::MessageSink& messages) {
    zmf::io::Result<Handshake> taken = handshake_on(port.kind, options);
    if (!taken.ok()) {
        return failure(messages, taken.message(), Ending::usage);
    }
    handshake = taken.value();
    if (port.kind == DeviceKind::file) {
        if (zmf::io::Status made = open_copy_file(port); !made.ok()) {
            return failure(messages, made.message());
        }
    }
    return std::nullopt;
}

std::optional<SendOutcome> set_up_line(const SendOptions& options, Port& port, Handshake handshake,
                                       zmf::io::MessageSink& messages) {
    if (port.kind != DeviceKind::serial) {
        return std::nullopt;
    }
    zmf::io::LineSettings line = options.line;
    line.flow = flow_control_of(handshake);
    if (zmf::io::Status set = set_up_serial(port, line); !set.ok()) {
        return failure(messages, set.message());
    }
    return std::nullopt;
}

// The plotter's buffer, asked under query pacing (or auto, which becomes query where the
// plotter answers ESC . B).
struct Buffer {
    long size = 0;
    long first_free = -1;
};

std::optional<SendOutcome> ask_buffer(const SendOptions& options, const Port& port, Link& link,
                                      Handshake& handshake, Buffer& buffer,
                                      zmf::io::MessageSink& messages) {
    if (!asks_free_space_first(port.kind, handshake)) {
        return std::nullopt;
    }
    Link::NumberAnswer free = link.ask_number(rdgl::words::kAskFreeSpace, options.reply_timeout);
    if (free.kind == Link::NumberAnswer::Kind::not_a_number) {
        return failure(messages, "rdglsend: the plotter answered '" + free.text +
                                     "' to ESC . B; choose --handshake xonxoff, rtscts or "
                                     "enqack as the plotter is set\n");
    }
    if (free.kind == Link::NumberAnswer::Kind::none && link.stopping()) {
        // Stopped before the plotter had a chance to answer: nothing was sent, and the
        // plotter is not at fault.
        return failure(messages, "rdglsend: stopped before the plot began\n", Ending::stopped);
    }
    if (free.kind == Link::NumberAnswer::Kind::none) {
        SendOutcome silent =
            failure(messages, "rdglsend: the plotter does not answer ESC . B within " +
                                  seconds_text(options.reply_timeout) +
                                  " s; choose --handshake xonxoff, rtscts or enqack as the "
                                  "plotter is set (rdglsend --probe shows what it answers)\n");
        silent.details.no_answer_seconds = options.reply_timeout;
        return silent;
    }
    handshake = Handshake::query;
    // The plotter's own size, where it tells; --buffer for one that does not; else the first
    // free space, taken while the buffer is empty.
    Link::NumberAnswer size = link.ask_number(rdgl::words::kAskBufferSize, options.reply_timeout);
    if (size.kind == Link::NumberAnswer::Kind::number && size.value > 0) {
        buffer.size = size.value;
    } else if (options.buffer) {
        buffer.size = *options.buffer;
    } else {
        buffer.size = std::max<long>(1, free.value);
    }
    buffer.first_free = free.value;
    return std::nullopt;
}

}  // namespace

// Where the plot starts (a resume's place, with its preamble) and the journal that follows
// it; a refusal where it cannot start.
std::optional<SendOutcome> find_start(const SendRequest& request, const SenderContext& context,
                                      const StreamFile& stream, int terminal, Start& start,
                                      zmf::io::MessageSink& messages) {
    const SendOptions& options = request.options;
    if (std::optional<SendOutcome> refused =
            find_resume(options, context, stream, start, messages)) {
        return refused;
    }
    if (std::optional<SendOutcome> refused =
            guard_cut_plot(request, context, stream, terminal, start, messages)) {
        return refused;
    }
    if (std::optional<SendOutcome> refused = find_preamble(options, stream, start, messages)) {
        return refused;
    }
    return keep_journal(options, context, stream, start, messages);
}

SendOutcome send_stream(const SendRequest& request, zmf::io::MessageSink& messages,
                        const SenderContext& context) {
    const SendOptions& options = request.options;
    if (options.probe) {
        return run_probe(options, context, messages);
    }
    FdGuard terminal;
    if (options.pen_change && (terminal.fd = open_terminal()) < 0) {
        return failure(messages, "rdglsend: --pen-change needs a terminal to ask for the pens on\n",
                       Ending::usage);
    }
    if (std::optional<SendOutcome> refused = refuse_names(options, context, messages)) {
        return *refused;
    }
    StreamGuard stream_guard;
    StreamFile& stream = stream_guard.stream;
    if (zmf::io::Status opened = open_stream(options.stream, stream, options.pens); !opened.ok()) {
        return failure(messages, opened.message());
    }
    Start start;
    if (std::optional<SendOutcome> refused =
            find_start(request, context, stream, terminal.fd, start, messages)) {
        return *refused;
    }

    PortGuard port_guard;
    Port& port = port_guard.port;
    if (std::optional<SendOutcome> refused = open_device(options, context, port, messages)) {
        return *refused;
    }
    Handshake handshake = Handshake::none;
    if (std::optional<SendOutcome> refused = set_up_device(options, port, handshake, messages)) {
        return *refused;
    }
    if (std::optional<SendOutcome> refused = set_up_line(options, port, handshake, messages)) {
        return *refused;
    }
    Link link = watched_link(port, context);
    Buffer buffer;
    if (std::optional<SendOutcome> refused =
            ask_buffer(options, port, link, handshake, buffer, messages)) {
        return *refused;
    }

    // A progress line drawn on the terminal is ended before each prompt.
    bool progress_line = options.progress == ProgressStyle::automatic && isatty(2) == 1;
    TerminalPrompt prompt(terminal.fd, options.pen_colours, context.control,
                          progress_line ? &messages : nullptr);
    std::vector<std::string_view> args(request.command.begin(), request.command.end());
    bool names_itself = start.resume == start.journal && !start.resume.empty();
    Plot plot{
        .options = options,
        .handshake = handshake,
        .port = port,
        .link = link,
        .stream = stream,
        .times = stream.index.times(),
        .messages = messages,
        .start = start.offset,
        .preamble = start.preamble,
        .pen_at_start = start.pen,
        .buffer_size = buffer.size,
        .first_free = buffer.first_free,
        .journal = start.journal,
        .skipped_pens = start.skipped_pens,
        .resume_command = names_itself ? command_line(args) : resume_command(args, start.journal),
        .names_resume = !context.resume_matching_journal && !request.command.empty(),
        .listener = context.listener,
        .control = options.pen_change ? &prompt : context.control};
    SendOutcome outcome = send_plot(plot);
    // A default journal has done its work once the plot has ended well.
    if (start.default_journal && outcome.ending == Ending::done && !start.journal.empty()) {
        unlink(start.journal.c_str());
    }
    return outcome;
}

}  // namespace zmf::send
