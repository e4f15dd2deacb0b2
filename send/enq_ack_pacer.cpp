// ENQ/ACK pacing.
#include "send/enq_ack_pacer.hpp"

#include <string_view>

#include "send/line_pacer.hpp"

namespace zmf::send {

namespace {

constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';

}  // namespace

Link::Result EnqAckPacer::allow(const Pending& pending, std::size_t& n) {
    // Nothing to send means no ENQ either, so no ACK is asked for that no block would follow.
    n = pending.cut(static_cast<std::size_t>(options_.block), true);
    if (n == 0) {
        return Link::Result::done;
    }
    Link::Result r = link_.write(std::string_view(&kEnq, 1), options_.timeout);
    if (r != Link::Result::done) {
        return r;
    }
    // The wait has the full timeout again, apart from the one the ENQ's write had. Only silence
    // counts as stalled; a closed link is a failure.
    switch (link_.wait_for(kAck, options_.timeout)) {
        case Link::Wait::found:
            return Link::Result::done;
        case Link::Wait::stopped:
            return Link::Result::stopped;
        case Link::Wait::closed:
            return Link::Result::failed;
        case Link::Wait::timed_out:
            break;
    }
    return Link::Result::stalled;
}

Link::Result EnqAckPacer::wait_until_drawn(std::optional<double> model_done_at) {
    // The driver has to be empty before the model's time is waited out; a stall, stop or failure
    // there is returned at once. warned_ is shared with nothing else and keeps the warning to one.
    Link::Result r = wait_for_empty_line(link_, options_.timeout, messages_, warned_);
    return r == Link::Result::done ? wait_for_model(link_, model_done_at) : r;
}

}  // namespace zmf::send
