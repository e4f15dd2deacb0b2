// The plotter's last error.
#include "send/plotter_errors.hpp"

#include <string>

namespace zmf::send {

namespace {

// The ESC . E error of a buffer overflow.
constexpr long kOverflowError = 16;

}  // namespace

// Sorts the answer by kind before its value counts: a number decides the outcome by itself, while
// for anything else check_errors chooses between a failure and a warning.
zmf::io::Status judge_last_error(const Link::NumberAnswer& answer, const SendOptions& options,
                                 PlotMessages& messages) {
    if (answer.kind == Link::NumberAnswer::Kind::number && answer.value == 0) {
        return {};
    }
    // Zero has returned above, so this number is an error whatever check_errors says; 16 adds the
    // overflow note, 11 would stand bare.
    if (answer.kind == Link::NumberAnswer::Kind::number) {
        return zmf::io::Status::failure(
            "rdglsend: the plotter reports error " + std::to_string(answer.value) +
            (answer.value == kOverflowError ? " (input buffer overflow)" : "") +
            " to ESC . E: the plot lost bytes or misread them; plot it again\n");
    }
    std::string what = answer.kind == Link::NumberAnswer::Kind::none
                           ? "does not answer ESC . E"
                           : "answered '" + answer.text + "' to ESC . E";
    if (options.check_errors) {
        return zmf::io::Status::failure("rdglsend: the plotter " + what +
                                        "; whether it lost bytes is not known\n");
    }
    // As a warning this is not kept as the last error, and the status returned is the same as for
    // a reported 0.
    messages.say(zmf::io::Severity::warning, "rdglsend: warning: the plotter " + what +
                                                 "; whether it lost bytes is not known\n");
    return {};
}

}  // namespace zmf::send
