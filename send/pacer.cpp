// Choosing the pacer.
#include "send/pacer.hpp"

#include "send/enq_ack_pacer.hpp"
#include "send/kernel_pacer.hpp"
#include "send/line_pacer.hpp"
#include "send/query_pacer.hpp"

namespace rdgl::send {

// Picks the class that paces a plot: the device kind decides first, and the handshake counts only
// on a serial port. The caller owns the pacer, while the link in the setup must outlive it.
std::unique_ptr<Pacer> make_pacer(const PacerSetup& setup) {
    if (setup.device != DeviceKind::serial) {
        return std::make_unique<KernelPacer>(setup.stream_size);
    }
    switch (setup.handshake) {
        case Handshake::query:
            return std::make_unique<QueryPacer>(setup);
        case Handshake::enqack:
            return std::make_unique<EnqAckPacer>(setup.link, setup.options, setup.messages);
        // Listed one by one without a default, so a compiler can warn when a new handshake is left
        // out.
        case Handshake::automatic:
        case Handshake::xonxoff:
        case Handshake::rtscts:
        case Handshake::none:
            break;
    }
    return std::make_unique<LinePacer>(setup.link, setup.options, setup.messages);
}

}  // namespace rdgl::send
