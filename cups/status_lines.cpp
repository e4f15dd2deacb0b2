// Messages as the spooler's status lines.
#include "cups/status_lines.hpp"

#include <array>
#include <charconv>

#include "driver/messages.hpp"
#include "send/options.hpp"

namespace zmf::cups {

namespace {

constexpr std::string_view kSenderPrefix = "rdglsend: ";

std::string_view without_line_end(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

bool is_converter_failure(std::string_view line) {
    static constexpr std::array kFailures = {
        messages::kIllegalOption, messages::kInputOpenError,  messages::kInputReadError,
        messages::kIncompatible,  messages::kOutputOpenError, messages::kOutputWriteError,
    };
    for (std::string_view failure : kFailures) {
        if (line == without_line_end(failure)) {
            return true;
        }
    }
    return false;
}

// The lines of the sender's usage text, which follow a wrong setting's message: in a queue
// the URI is what to mend, not a command line.
bool is_sender_usage(std::string_view line) {
    std::string_view usage = rdgl::send::kUsageLine;
    while (!usage.empty()) {
        std::size_t end = usage.find('\n');
        if (line == usage.substr(0, end)) {
            return true;
        }
        usage.remove_prefix(end == std::string_view::npos ? usage.size() : end + 1);
    }
    return false;
}

}  // namespace

bool LineSink::write(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            status_line(pending_);
            pending_.clear();
            continue;
        }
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

void ConverterStatus::status_line(std::string_view line) {
    std::string text = is_converter_failure(line) ? "ERROR: " : "INFO: ";
    text.append(line);
    text.push_back('\n');
    emit(text);
}

void SenderStatus::status_line(std::string_view line) {
    if (is_sender_usage(line)) {
        return;
    }
    if (line.substr(0, kSenderPrefix.size()) == kSenderPrefix) {
        line.remove_prefix(kSenderPrefix.size());
    }
    // A progress line: "rdglsend:  42%  1234/5678 bytes  pen 2  0:31 left".
    std::string_view rest = line.substr(line.find_first_not_of(' ') == std::string_view::npos
                                            ? line.size()
                                            : line.find_first_not_of(' '));
    int percent = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), percent);
    if (error == std::errc() && end != rest.data() && end < rest.data() + rest.size() &&
        *end == '%') {
        emit("ATTR: job-media-progress=" + std::to_string(percent) + "\n");
        emit("INFO: " + std::string(rest) + "\n");
        return;
    }
    constexpr std::string_view kWarning = "warning: ";
    if (line.substr(0, kWarning.size()) == kWarning) {
        emit("WARNING: " + std::string(line.substr(kWarning.size())) + "\n");
        return;
    }
    emit("ERROR: " + std::string(line) + "\n");
}

}  // namespace zmf::cups
