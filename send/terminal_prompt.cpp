// Pen changes asked for on a terminal.
#include "send/terminal_prompt.hpp"

#include <unistd.h>

#include <string>

#include "io/descriptor.hpp"
#include "send/link.hpp"

namespace zmf::send {

// A pause is handed to pauses_, or passes at once without one. A pen change gives true only once
// Enter is read.
bool TerminalPrompt::hold(Hold why, int pen) {
    if (why == Hold::paused) {
        return pauses_ == nullptr || pauses_->hold(why, pen);
    }
    if (progress_ != nullptr) {
        progress_->say(zmf::io::Severity::info, "\n");
    }
    // Without a known colour the brackets are left out: "Put pen 3 in the holder".
    std::string colour = pen_colour(colours_, pen);
    std::string line = "Put pen " + std::to_string(pen) +
                       (colour.empty() ? "" : " (" + colour + ")") +
                       " in the holder, then press Enter\n";
    if (::write(fd_, line.data(), line.size()) < 0) {
        gone_ = true;
        return false;
    }
    zmf::io::Descriptor terminal = zmf::io::Descriptor::borrow(fd_);
    Link answer(terminal);
    // A year in seconds, in effect no limit on the person's time.
    switch (answer.wait_for('\n', 365 * 86400.0)) {
        case Link::Wait::found:
            return true;
        // gone_ stays false here, which tells a stop from a lost terminal.
        case Link::Wait::stopped:
            return false;
        case Link::Wait::closed:
        case Link::Wait::timed_out:
            break;
    }
    gone_ = true;
    return false;
}

}  // namespace zmf::send
