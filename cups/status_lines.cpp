// Messages as the spooler's status lines.
#include "cups/status_lines.hpp"

namespace zmf::cups {

namespace {

// The sender's messages begin with its name, and its warnings with the word; the status
// word stands for both.
std::string_view without_prefix(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix ? line.substr(prefix.size()) : line;
}

constexpr std::string_view kSenderPrefix = "rdglsend: ";

}  // namespace

// A message may arrive in pieces or hold several lines: text stays in pending_ across calls until
// a line end, the length limit or finish. The result covers every write to the sink so far, since
// ok_ stays false once an emit has failed.
bool LineSink::write(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            status_line(pending_);
            pending_.clear();
            continue;
        }
        // The unsigned value keeps UTF-8 bytes of 0x80 and above from comparing as less than 0x20
        // where char is signed.
        unsigned char u = static_cast<unsigned char>(c);
        pending_.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
        if (pending_.size() == kLongestLine) {
            status_line(pending_);
            pending_.clear();
        }
    }
    return ok_;
}

void LineSink::finish() {
    if (!pending_.empty()) {
        status_line(pending_);
        pending_.clear();
    }
}

void StatusLines::say(io::Severity severity, std::string_view text) {
    current_ = severity;
    // Text that continues a waiting line keeps that line's severity. If info "abc" is followed by
    // error "def\nxyz\n", "abcdef" goes out as info and "xyz" as error.
    if (at_line_start()) {
        line_severity_ = severity;
    }
    write(text);
}

void StatusLines::status_line(std::string_view line) {
    line_of(line_severity_, line);
    // What follows the line end comes from the message now being written, so its severity takes
    // over. say cannot do this, as it runs once before the whole text.
    line_severity_ = current_;
}

void ConverterStatus::line_of(io::Severity severity, std::string_view line) {
    std::string text = severity == io::Severity::error ? "ERROR: " : "INFO: ";
    text.append(line);
    text.push_back('\n');
    emit(text);
}

void SenderStatus::progress(int percent, std::string_view text) {
    // "rdglsend:  42%  1334/3176 bytes  pen 2  0 min 17 s left": the status line starts at
    // the figure.
    std::string_view line = without_prefix(text, kSenderPrefix);
    std::size_t figure = line.find_first_not_of(' ');
    // A text of blanks alone has no figure and is emptied whole.
    line.remove_prefix(figure == std::string_view::npos ? line.size() : figure);
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    // emit passes by pending_, so this line goes out whole even while another message's line is
    // still waiting for its end.
    emit("ATTR: job-media-progress=" + std::to_string(percent) + "\n");
    say(io::Severity::progress, std::string(line) + "\n");
}

void SenderStatus::line_of(io::Severity severity, std::string_view line) {
    line = without_prefix(line, kSenderPrefix);
    switch (severity) {
        case io::Severity::usage:
            return;
        case io::Severity::progress:
        case io::Severity::info:
            emit("INFO: " + std::string(line) + "\n");
            return;
        case io::Severity::warning:
            // The sender's name is already off, so "rdglsend: warning: low" becomes "WARNING:
            // low".
            emit("WARNING: " + std::string(without_prefix(line, "warning: ")) + "\n");
            return;
        case io::Severity::error:
            emit("ERROR: " + std::string(line) + "\n");
            return;
    }
}

}  // namespace zmf::cups
