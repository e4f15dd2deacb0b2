// rdgl: the print queue's backend to a pen plotter, built on rdglsend's sending engine. The
// spooler runs it as "rdgl job-id user title copies options [file]" with the queue's device
// URI (rdgl:/dev/ttyUSB0?baud=9600&handshake=query) in DEVICE_URI; it sends the plotter
// stream paced by the plotter's handshake and reports progress. Run without arguments it
// lists the serial ports it finds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cups/device_uri.hpp"
#include "cups/serial_ports.hpp"
#include "cups/status_lines.hpp"
#include "io/byte_sink.hpp"
#include "io/standard_fds.hpp"
#include "send/run.hpp"

namespace {

// The spooler's backend exit statuses.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;  // the queue's error policy decides what follows
constexpr int kBackendStop = 4;    // the queue is set up wrongly: stop it

constexpr int kSenderUsage = 2;

void list_devices() {
    for (const std::string& port : zmf::cups::serial_ports()) {
        std::printf("serial %s \"Unknown\" \"RD-GL I pen plotter on %s\"\n",
                    zmf::cups::discovered_uri(port).c_str(), port.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    zmf::reopen_closed_standard_fds();
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 1) {
        list_devices();
        return kBackendOk;
    }
    zmf::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: rdgl job-id user title copies options [file]\n");
        return kBackendFailed;
    }
    const char* uri = std::getenv("DEVICE_URI");
    zmf::cups::DeviceUri device = zmf::cups::parse_device_uri(uri != nullptr ? uri : argv[0]);
    if (!device.error.empty()) {
        err.write("ERROR: " + device.error + "\n");
        return kBackendStop;
    }

    std::vector<std::string_view> args = {"--progress"};
    for (const std::string& option : device.sender_options) {
        args.emplace_back(option);
    }
    args.emplace_back(argc == 7 ? argv[6] : "-");
    args.emplace_back(device.port);
    zmf::cups::SenderStatus status_lines(err);
    int status = rdgl::send::run_sender(args, status_lines);
    status_lines.finish();
    std::fflush(stderr);
    if (status == 0) {
        return kBackendOk;
    }
    return status == kSenderUsage ? kBackendStop : kBackendFailed;
}
