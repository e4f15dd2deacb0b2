// The station's configuration: a file of settings (/etc/rdgld.conf) and the command line
// over it, with the same names.
#pragma once

#include <netdb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gnu_options.hpp"
#include "io/status.hpp"
#include "preview/pen_table.hpp"
#include "requests/device_uri.hpp"

namespace zmf::station {

// Where the station listens: a host (an IPv4 address, or an IPv6 one without its brackets)
// and a port.
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 8470;
};

// An optimisation takes up to this many bytes of memory for each byte of its stream (the
// optimiser holds each element with its whole plotter state): the default upload limit is
// the job memory over this.
inline constexpr uint64_t kOptimiserBytesPerByte = 24;

struct PlotterConfig {
    std::string name;
    std::string uri;                  // as the print queue's backend takes it
    zmf::requests::DeviceUri device;  // the port and the sender's settings it names
    bool pen_changes = false;         // one pen holder: hold before each pen change
    // Job options a job on this plotter takes where it gives none of its own.
    std::vector<std::pair<std::string, std::string>> job_defaults;
    // Its pens: the colours and widths of --pens, the timing of the URI.
    preview::NamedPens pens;
};

struct StationConfig {
    ListenAddress listen;
    // Host names the station answers to besides its address, localhost, 127.0.0.1 and [::1]:
    // a request for any other Host (a rebinding page's) is refused.
    std::vector<std::string> server_names;
    // Reverse proxies whose X-Forwarded-For names the client and X-Forwarded-Proto the
    // browser's scheme (addresses in their written form).
    std::vector<std::string> trusted_proxies;
    std::string state_dir;  // empty until the default is worked out
    std::vector<PlotterConfig> plotters;
    // Per-plotter settings, applied once every plotter is read: --pen-change NAME,
    // --job-defaults NAME:OPTIONS, --pens NAME:PENS.
    std::vector<std::string> pen_change_plotters;
    std::vector<std::pair<std::string, std::string>> job_defaults;
    std::vector<std::pair<std::string, std::string>> pens;
    // The most memory a job's conversion, optimisation or picture may take (0 until the
    // default, half the service's memory limit, is worked out), and the largest upload (0:
    // what that much memory can optimise).
    uint64_t job_memory = 0;
    uint64_t max_upload = 0;
    // The program run as "PROGRAM --job-worker" for a job's work: the station's own, unless
    // a program that embeds the station names its program.
    std::string worker_program = "/proc/self/exe";
    std::string password_file;
    std::string config_file = "/etc/rdgld.conf";
    bool config_file_named = false;  // named with --config: it must be there
    bool help = false;
    bool version = false;
    bool hash_password = false;
};

// Reads "ADDR:PORT" or "[ADDR]:PORT"; nothing when it is neither.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// Whether every address the listen address stands for (resolved, where it is a name) is a
// loopback one (127.0.0.0/8 or ::1), which needs no login.
bool is_loopback(const ListenAddress& address);
// The same of a resolver's answer: true where it has addresses, each a loopback one.
bool all_loopback(const addrinfo* found);

// Reads "SIZE", "SIZEK", "SIZEM" or "SIZEG" (powers of 1024); nothing when it is neither or
// overflows.
std::optional<uint64_t> parse_size(std::string_view text);

// Each of the station's options, once; a setting of the file has the option's name without
// its dashes.
std::span<const zmf::cli::Option<StationConfig>> station_option_table();

// --help's text.
std::string station_help_text();

// Reads the settings of a configuration file's text ("name = value" lines; "#" begins a
// comment; blank lines are skipped) into config. A failure at the first wrong line, its
// message "FILE:LINE: what is wrong".
zmf::io::Status read_config_text(std::string_view text, std::string_view file_name,
                                 StationConfig& config);

// The whole configuration from the command line (args without the program name): the file
// that --config names (or /etc/rdgld.conf where it is there), then the options over it, then
// the defaults of what neither set. A failure with the usage error's message.
zmf::io::Status read_station_config(const std::vector<std::string_view>& args,
                                    StationConfig& config);

// The state folder when none is set: systemd's $STATE_DIRECTORY where set, else
// /var/lib/rdgld as root, else $XDG_STATE_HOME/rdgld, else ~/.local/state/rdgld.
std::string default_state_dir();

}  // namespace zmf::station
