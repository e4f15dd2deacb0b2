// The plotter's last error.
#include "send/plotter_errors.hpp"

#include <string>

#include "rdgl/words.hpp"

namespace rdgl::send {

namespace {

// The ESC . E error of a buffer overflow.
constexpr long kOverflowError = 16;

}  // namespace

bool plotter_reports_no_error(Link& link, const SendOptions& options, PlotMessages& messages,
                              std::optional<long>& error) {
    Link::NumberAnswer answer = link.ask_number(words::kAskLastError, options.reply_timeout);
    if (answer.kind == Link::NumberAnswer::Kind::number && answer.value == 0) {
        return true;
    }
    if (answer.kind == Link::NumberAnswer::Kind::number) {
        error = answer.value;
        messages.say(zmf::Severity::error,
                     "rdglsend: the plotter reports error " + std::to_string(answer.value) +
                         (answer.value == kOverflowError ? " (input buffer overflow)" : "") +
                         " to ESC . E: the plot lost bytes or misread them; plot it again\n");
        return false;
    }
    std::string what = answer.kind == Link::NumberAnswer::Kind::none
                           ? "does not answer ESC . E"
                           : "answered '" + answer.text + "' to ESC . E";
    if (options.check_errors) {
        messages.say(zmf::Severity::error,
                     "rdglsend: the plotter " + what + "; whether it lost bytes is not known\n");
        return false;
    }
    messages.say(zmf::Severity::warning, "rdglsend: warning: the plotter " + what +
                                             "; whether it lost bytes is not known\n");
    return true;
}

}  // namespace rdgl::send
