// Choosing a plot's handshake.
#include "send/handshake.hpp"

#include <string>

#include "send/enq_ack_pacer.hpp"
#include "send/kernel_pacer.hpp"
#include "send/line_pacer.hpp"
#include "send/query_pacer.hpp"

namespace zmf::send {

namespace {

const char* handshake_name(Handshake h) {
    // Without a default label, a compiler that checks switches can point out a handshake added to
    // the enum but not here.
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

}  // namespace

zmf::io::Result<Handshake> handshake_on(DeviceKind device, const SendOptions& options) {
    Handshake asked = options.handshake;
    // A serial port takes whatever was asked, and automatic stays automatic here: it is settled
    // later, by whether the plotter answers.
    if (device == DeviceKind::serial) {
        return asked;
    }
    // From here on the device is not serial. An explicit request for a handshake is refused, not
    // quietly dropped, so that nobody believes the plot is paced by it.
    if (asked != Handshake::automatic && asked != Handshake::none) {
        return zmf::io::Status::failure(
            std::string("rdglsend: --handshake ") + handshake_name(asked) +
            " needs a serial port; the kernel paces a printer port or a file\n");
    }
    // Checking errors means asking the plotter and reading its answer, so it is refused here even
    // where the handshake itself would do.
    if (options.check_errors) {
        return zmf::io::Status::failure("rdglsend: --check-errors needs a serial port to ask on\n");
    }
    return Handshake::none;
}

zmf::io::FlowControl flow_control_of(Handshake handshake) {
    switch (handshake) {
        case Handshake::xonxoff:
            return zmf::io::FlowControl::xonxoff;
        case Handshake::rtscts:
            return zmf::io::FlowControl::rtscts;
        // Query and ENQ/ACK land here as well: they hold the sender back by the plotter's answers,
        // not by the line's flow control.
        default:
            return zmf::io::FlowControl::none;
    }
}

bool asks_free_space_first(DeviceKind device, Handshake handshake) {
    return device == DeviceKind::serial &&
           (handshake == Handshake::automatic || handshake == Handshake::query);
}

std::unique_ptr<Pacer> make_pacer(const PacerSetup& setup) {
    // The device is tested before the handshake, so off a serial port the handshake in the setup
    // has no say.
    if (setup.device != DeviceKind::serial) {
        return std::make_unique<KernelPacer>(setup.stream_size);
    }
    switch (setup.handshake) {
        case Handshake::query:
            return std::make_unique<QueryPacer>(setup);
        case Handshake::enqack:
            return std::make_unique<EnqAckPacer>(setup.link, setup.options, setup.messages);
        // Automatic still standing at this point was not turned into query, so it is paced like no
        // handshake. All four share LinePacer, which is given no handshake of its own; XON/XOFF
        // and RTS/CTS differ only in what flow_control_of sets on the line.
        case Handshake::automatic:
        case Handshake::xonxoff:
        case Handshake::rtscts:
        case Handshake::none:
            break;
    }
    return std::make_unique<LinePacer>(setup.link, setup.options, setup.messages);
}

}  // namespace zmf::send
