// The station's configuration.
#include "station/config.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "preview/options.hpp"
#include "requests/job_options.hpp"
#include "requests/pairs.hpp"
#include "station/client_address.hpp"
#include "station/memory_limit.hpp"
#include "units/number_text.hpp"

namespace zmf::station {

namespace {

using Option = zmf::cli::Option<StationConfig>;
using zmf::io::Status;

// Compares against ASCII ranges rather than calling isalnum, so the answer does not hang on the
// locale or on the sign of char.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Adds a plotter only once its name and URI have both passed, so a refused value leaves
// config.plotters as it was.
Status read_plotter(std::string_view value, StationConfig& config) {
    // The first '=' parts name from URI, so the URI may hold more of them:
    // "desk=rdgl:/dev/ttyUSB0?baud=9600" gives "desk" and "rdgl:/dev/ttyUSB0?baud=9600".
    std::size_t equals = value.find('=');
    std::string_view name = value.substr(0, equals);
    if (equals == std::string_view::npos || name.empty() || name.size() > 32 ||
        !std::all_of(name.begin(), name.end(), is_name_byte)) {
        return Status::failure(
            "--plotter takes NAME=URI, the name of letters, digits, '-' and '_' (at most 32)");
    }
    // Names must be unique because --pen-change, --job-defaults and --pens find their plotter by
    // name alone, and plotter_in stops at the first match.
    for (const PlotterConfig& known : config.plotters) {
        if (known.name == name) {
            return Status::failure("--plotter: the name '" + std::string(name) +
                                   "' is given twice");
        }
    }
    PlotterConfig plotter;
    plotter.name = std::string(name);
    plotter.uri = std::string(value.substr(equals + 1));
    zmf::io::Result<zmf::requests::DeviceUri> device = zmf::requests::parse_device_uri(plotter.uri);
    if (!device.ok()) {
        return Status::failure("--plotter " + plotter.name + ": " + device.message());
    }
    plotter.device = std::move(device.value());
    // The URI's speeds and pen-change time begin the plotter's pen table.
    plotter.pens.table = plotter.device.settings.pens;
    config.plotters.push_back(std::move(plotter));
    return {};
}

// A host name as a Host header can name it: never with a port (the station answers on any
// port it is reached by), a wildcard or a trailing dot (a request's Host loses its own).
Status read_server_name(std::string_view v, StationConfig& c) {
    // Builds each refusal from one sentence; why is put straight after "a host name", so it brings
    // its own leading blank or comma.
    auto refused = [&](const char* why) {
        return Status::failure("--server-name takes a host name" + std::string(why) + ", not '" +
                               std::string(v) + "'");
    };
    // 253 characters is the longest a DNS name can be written. Refusing the empty name here also
    // lets the checks below call front() and back().
    if (v.empty() || v.size() > 253 || v.find_first_of("/?#@ \t\r\n[]") != std::string_view::npos) {
        return refused("");
    }
    // A bare IPv6 address ends here too, since it has colons; a bracketed one was already refused
    // above.
    if (v.find(':') != std::string_view::npos) {
        return refused(" without a port");
    }
    if (v.find('*') != std::string_view::npos) {
        return refused(", no wildcard");
    }
    if (v.back() == '.') {
        return refused(" without its trailing dot");
    }
    // A leading dot or two dots together would mean an empty label, which no host name has.
    if (v.front() == '.' || v.find("..") != std::string_view::npos) {
        return refused("");
    }
    c.server_names.emplace_back(v);
    return {};
}

// One table serves the command line, the settings' file and the help text. Each reader checks its
// value and stores it in the config it is handed; those that name a plotter only store the name
// and text, because that plotter may be given later. apply_plotter_settings resolves them at the
// end.
const Option kOptions[] = {
    {"--listen", "ADDR:PORT", "where to listen [127.0.0.1:8470]; [::1]:PORT for IPv6",
     [](std::string_view v, StationConfig& c) -> Status {
         std::optional<ListenAddress> address = parse_listen_address(v);
         if (!address) {
             return Status::failure("--listen takes ADDR:PORT or [ADDR]:PORT, not '" +
                                    std::string(v) + "'");
         }
         c.listen = *address;
         return {};
     }},
    {"--server-name", "NAME",
     "a host name the station answers to besides its address and localhost\n(plotter.lan, "
     "or a reverse proxy's name); repeatable",
     [](std::string_view v, StationConfig& c) -> Status { return read_server_name(v, c); }},
    {"--trusted-proxy", "ADDRESS",
     "a reverse proxy whose X-Forwarded-For and X-Forwarded-Proto are\nbelieved (127.0.0.1 "
     "for one on this computer); repeatable",
     [](std::string_view v, StationConfig& c) -> Status {
         // Stored in normal_address's form, because TrustedProxies compares addresses as text:
         // "[::1]" is kept as "::1".
         std::optional<std::string> address = normal_address(v);
         if (!address || v.find('/') != std::string_view::npos) {
             return Status::failure("--trusted-proxy takes an IPv4 or IPv6 address, not '" +
                                    std::string(v) + "'");
         }
         c.trusted_proxies.push_back(*address);
         return {};
     }},
    {"--state", "DIR", "the folder of the queue's database and files",
     [](std::string_view v, StationConfig& c) -> Status {
         if (v.empty()) {
             return Status::failure("--state takes a folder");
         }
         c.state_dir = std::string(v);
         return {};
     }},
    {"--plotter", "NAME=URI",
     "a plotter, by the print queue's URI (rdgl:/dev/ttyUSB0?baud=9600);\nrepeatable",
     [](std::string_view v, StationConfig& c) -> Status { return read_plotter(v, c); }},
    {"--pen-change", "NAME",
     "the plotter NAME has one pen holder: each pen change holds the plot\nuntil Continue; "
     "repeatable",
     [](std::string_view v, StationConfig& c) -> Status {
         c.pen_change_plotters.emplace_back(v);
         return v.empty() ? Status::failure("--pen-change takes a plotter's name") : Status();
     }},
    {"--job-defaults", "NAME:OPTIONS",
     "job options for plotter NAME where a job gives none of its "
     "own\n(desk:pens=21&pen-width=0.5); "
     "repeatable",
     [](std::string_view v, StationConfig& c) -> Status {
         // Only the first colon parts name from options, so the options may hold colons
         // themselves. A text that begins with one has no plotter's name and is refused.
         std::size_t colon = v.find(':');
         if (colon == std::string_view::npos || colon == 0) {
             return Status::failure("--job-defaults takes NAME:OPTION=VALUE&...");
         }
         // The options stay unchecked text here; apply_plotter_settings checks them, so a wrong
         // option is reported only after the whole configuration is read.
         c.job_defaults.emplace_back(v.substr(0, colon), v.substr(colon + 1));
         return {};
     }},
    {"--pens", "NAME:PENS",
     "the colours, widths and speeds of plotter NAME's pens\n(desk:1=black/0.3/20,2=red/0.5); "
     "repeatable",
     [](std::string_view v, StationConfig& c) -> Status {
         // Split as for --job-defaults: "desk:1=black/0.3/20" gives the plotter "desk" and the
         // pens "1=black/0.3/20".
         std::size_t colon = v.find(':');
         if (colon == std::string_view::npos || colon == 0) {
             return Status::failure("--pens takes NAME:N=COLOUR/MM/CM_S,...");
         }
         c.pens.emplace_back(v.substr(0, colon), v.substr(colon + 1));
         return {};
     }},
    {"--job-memory", "SIZE",
     "the most memory a job's conversion, optimisation or picture may take\n[half the "
     "service's MemoryMax, or of the machine's memory]",
     [](std::string_view v, StationConfig& c) -> Status {
         std::optional<uint64_t> size = parse_size(v);
         // The floor is 16 * 2^20 = 16777216 bytes. It also keeps 0 out, which read_station_config
         // takes to mean that no size was given.
         if (!size || *size < (uint64_t{16} << 20)) {
             return Status::failure(
                 "--job-memory takes a size of at least 16M, such as 192M, not '" + std::string(v) +
                 "'");
         }
         c.job_memory = *size;
         return {};
     }},
    {"--max-upload", "SIZE",
     "the largest upload, in bytes or with K, M or G [what --job-memory can\noptimise]",
     [](std::string_view v, StationConfig& c) -> Status {
         std::optional<uint64_t> size = parse_size(v);
         // 0 is refused because read_station_config reads it as not given and would put the
         // derived size in its place.
         if (!size || *size == 0) {
             return Status::failure("--max-upload takes a size such as 256M, not '" +
                                    std::string(v) + "'");
         }
         c.max_upload = *size;
         return {};
     }},
    {"--password-file", "FILE", "the file of the password's hash (from --hash-password)",
     [](std::string_view v, StationConfig& c) -> Status {
         c.password_file = std::string(v);
         return v.empty() ? Status::failure("--password-file takes a file") : Status();
     }},
    {"--config", "FILE", "the settings' file [/etc/rdgld.conf]",
     [](std::string_view v, StationConfig& c) -> Status {
         c.config_file = std::string(v);
         // Marks the file as asked for by name: read_station_config then fails if it cannot be
         // opened, whereas the default file may be absent.
         c.config_file_named = true;
         return v.empty() ? Status::failure("--config takes a file") : Status();
     }},
    {"--hash-password", "", "read a password and print its hash for --password-file",
     [](std::string_view, StationConfig& c) -> Status {
         // Only a flag is set here; read_station_config returns early on it, before the settings'
         // file is opened.
         c.hash_password = true;
         return {};
     }},
    {"--help", "", "print this help and exit",
     [](std::string_view, StationConfig& c) -> Status {
         c.help = true;
         return {};
     },
     true},
    {"--version", "", "print the version and exit",
     [](std::string_view, StationConfig& c) -> Status {
         c.version = true;
         return {};
     },
     true},
};

// The settings a file may hold: the options but those of the command line alone.
bool is_file_setting(std::string_view name) {
    // Names are compared without their dashes, as the file writes them. Leaving out "config" means
    // a file cannot name another file, so the path taken from the command line stays the one in
    // use.
    return name != "config" && name != "hash-password" && name != "help" && name != "version";
}

// Newlines need no trimming, as getline takes them off; '\r' is cut so that a file with CRLF line
// ends reads the same.
std::string trimmed(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return "";
    }
    std::size_t end = text.find_last_not_of(" \t\r");
    // Both ends are inclusive, hence the + 1: " desk " has begin 1 and end 4, so 4 characters are
    // kept.
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

// Splits host from port by one of two forms, then checks both parts together. The host is only
// checked for its length and characters; whether it resolves is not known until it is looked up.
std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        // In "[::1]:8470" the "]:" is at 4, so the host is the 3 characters from 1, "::1", and the
        // port starts at 6, "8470".
        std::size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        // Brackets are for IPv6 addresses alone, so a bracketed text without a colon, such as
        // "[localhost]:80", is refused.
        if (host.find(':') == std::string_view::npos) {
            return std::nullopt;
        }
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // A second colon means an IPv6 address without brackets, where address and port cannot be
        // told apart: "::1:8470" could be either an address alone or ::1 with a port.
        if (host.find(':') != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // The type bounds the port at 65535 and lowest refuses 0, which would ask the system to pick a
    // port.
    std::optional<uint16_t> number = zmf::units::read_whole<uint16_t>(port, {.lowest = 1});
    if (host.empty() || !number) {
        return std::nullopt;
    }
    // An address or a host's name: letters, digits, dots, colons and dashes.
    auto host_byte = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == ':' || c == '-';
    };
    if (host.size() > 253 || !std::all_of(host.begin(), host.end(), host_byte)) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), *number};
}

// One address outside loopback makes the answer false for good, since each step is joined to the
// last by "and". An empty list is not loopback, and neither is a family other than IPv4 or IPv6.
bool all_loopback(const addrinfo* found) {
    bool loopback = found != nullptr;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            loopback = loopback && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        } else {
            loopback = false;
        }
    }
    return loopback;
}

bool is_loopback(const ListenAddress& address) {
    // By the addresses the name stands for, never by its text: "127.0.0.1.example" is a
    // name like any other. Every address it resolves to must be a loopback one.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Asking for one socket type keeps getaddrinfo from listing the same address again for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve counts as not loopback, so a failed lookup never passes for a
    // local address. The lookup may block while a name server is asked.
    if (getaddrinfo(address.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool loopback = all_loopback(found);
    // The list belongs to getaddrinfo's caller and must be freed once, after all_loopback has
    // finished walking it.
    freeaddrinfo(found);
    return loopback;
}

// Units are powers of 1024 in either case: "192M" is 192 * 1048576 = 201326592. A number without a
// unit is in bytes.
std::optional<uint64_t> parse_size(std::string_view text) {
    uint64_t unit = 1;
    // back() on an empty view is undefined, so an empty text skips the unit and goes to the number
    // reader as it is.
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = uint64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = uint64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = uint64_t{1} << 30;
                break;
            default:
                break;
        }
    }
    std::string_view digits = unit == 1 ? text : text.substr(0, text.size() - 1);
    // The bound is set before multiplying, so the product below cannot overflow: with G the
    // highest number is 2^34 - 1 = 17179869183.
    std::optional<uint64_t> value =
        zmf::units::read_whole<uint64_t>(digits, {.highest = UINT64_MAX / unit});
    if (!value) {
        return std::nullopt;
    }
    return *value * unit;
}

// The span points into the static table, so it stays valid for the whole run and may be kept.
std::span<const zmf::cli::Option<StationConfig>> station_option_table() {
    return kOptions;
}

std::string station_help_text() {
    return "Usage: rdgld [options]\n"
           "A plot station: converts, previews, queues and plots jobs for the plotters it is\n"
           "given, for browsers and programs on the network.\n" +
           zmf::cli::help_lines(station_option_table());
}

// Hands each line's value to the same readers as the command line, so both obey the same rules. It
// stops at the first bad line, and what earlier lines stored stays in config.
zmf::io::Status read_config_text(std::string_view text, std::string_view file_name,
                                 StationConfig& config) {
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Put before each message, so a fault on the third line reads "/etc/rdgld.conf:3: ...".
        std::string where = std::string(file_name) + ":" + std::to_string(number) + ": ";
        // A '#' starts a comment wherever it stands, within a value too, so no value can hold one.
        // Without a '#', find gives npos and the whole line is kept.
        std::string content = trimmed(line.substr(0, line.find('#')));
        if (content.empty()) {
            continue;
        }
        // The first '=' ends the setting's name and later ones belong to the value: "plotter =
        // desk=rdgl:/dev/ttyUSB0" gives "plotter" and "desk=rdgl:/dev/ttyUSB0".
        std::size_t equals = content.find('=');
        if (equals == std::string::npos) {
            return zmf::io::Status::failure(where + "a setting is NAME = VALUE");
        }
        std::string name = trimmed(content.substr(0, equals));
        std::string value = trimmed(content.substr(equals + 1));
        const Option* option = zmf::cli::find_option(station_option_table(), name);
        // An option with an empty value_name is a bare flag, which makes no sense as NAME = VALUE;
        // it gets the same answer as an unknown name.
        if (option == nullptr || !is_file_setting(name) || option->value_name.empty()) {
            return zmf::io::Status::failure(where + "no such setting '" + name + "'");
        }
        if (Status read = option->read(value, config); !read.ok()) {
            return zmf::io::Status::failure(where + read.message());
        }
    }
    return {};
}

namespace {

// The pointer leads into config.plotters and holds only until that vector grows or is cleared, so
// callers use it at once. Null means no such name.
PlotterConfig* plotter_in(StationConfig& config, const std::string& name) {
    for (PlotterConfig& p : config.plotters) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// The per-plotter settings, applied once every plotter is read: --pen-change NAME,
// --job-defaults NAME:OPTIONS (checked as a job's own), --pens NAME:PENS.
zmf::io::Status apply_plotter_settings(StationConfig& config) {
    for (const std::string& name : config.pen_change_plotters) {
        // A name without a plotter is an error rather than ignored, so a misspelt name shows at
        // the start and not during a plot.
        PlotterConfig* plotter = plotter_in(config, name);
        if (plotter == nullptr) {
            return zmf::io::Status::failure("rdgld: --pen-change " + name + ": no such plotter\n");
        }
        plotter->pen_changes = true;
    }
    for (const auto& [name, options] : config.job_defaults) {
        PlotterConfig* plotter = plotter_in(config, name);
        if (plotter == nullptr) {
            return zmf::io::Status::failure("rdgld: --job-defaults " + name +
                                            ": no such plotter\n");
        }
        zmf::requests::CheckedJobOptions checked =
            zmf::requests::check_job_options(zmf::requests::pairs_of(options));
        if (!checked.faults.empty()) {
            return zmf::io::Status::failure("rdgld: --job-defaults " + name + ": " +
                                            zmf::requests::faults_message(checked.faults) + "\n");
        }
        // Replaces the whole set instead of merging: of two --job-defaults for one plotter the
        // later one holds. The file's entries come before the command line's, so the command line
        // wins.
        plotter->job_defaults = checked.given;
    }
    for (const auto& [name, pens] : config.pens) {
        PlotterConfig* plotter = plotter_in(config, name);
        if (plotter == nullptr) {
            return zmf::io::Status::failure("rdgld: --pens " + name + ": no such plotter\n");
        }
        // The table built so far, begun from the URI's speeds and pen-change time, is passed in as
        // the base for the pens named here.
        zmf::io::Result<preview::NamedPens> table =
            preview::read_pen_table(pens, plotter->pens.table);
        if (!table.ok()) {
            return zmf::io::Status::failure("rdgld: --pens " + name + ": " + table.message() +
                                            "\n");
        }
        plotter->pens = table.value();
    }
    // The sender's estimate and prompts take the whole table too.
    for (PlotterConfig& plotter : config.plotters) {
        plotter.device.settings.pens = plotter.pens.table;
    }
    return {};
}

}  // namespace

// Settles the configuration in layers: defaults, then the file, then the command line, then values
// derived from the rest, then the per-plotter settings. Later layers override earlier ones, so the
// order matters. On failure config may be partly filled and should not be used.
zmf::io::Status read_station_config(const std::vector<std::string_view>& args,
                                    StationConfig& config) {
    // The command line once on its own, for the file it names and whether it names plotters.
    StationConfig given;
    zmf::io::Result<std::vector<std::string_view>> operands =
        zmf::cli::read_command_line("rdgld", station_option_table(), args, given);
    if (!operands.ok()) {
        return operands.status();
    }
    if (!operands->empty()) {
        return zmf::io::Status::failure("rdgld: takes no operand ('" +
                                        std::string(operands->front()) + "')\n");
    }
    // These requests need no settings, so they are answered before the file is opened and still
    // work when it is faulty.
    if (given.help || given.version || given.hash_password) {
        config = given;
        return {};
    }
    {
        StationConfig fresh;
        // config starts anew, dropping whatever the caller had in it; only the file's path is
        // carried over. The command line's other values must wait, as the file would otherwise
        // override them.
        fresh.config_file = given.config_file;
        std::swap(config, fresh);
    }
    std::ifstream file(given.config_file);
    // A file that cannot be opened is passed over when its path is only the default, so the
    // station can run on the command line alone.
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        if (zmf::io::Status read = read_config_text(text.str(), given.config_file, config);
            !read.ok()) {
            return zmf::io::Status::failure("rdgld: " + read.message() + "\n");
        }
    } else if (given.config_file_named) {
        return zmf::io::Status::failure("rdgld: cannot read the settings' file '" +
                                        given.config_file + "'\n");
    }
    // The command line's plotters stand for the file's, not beside them.
    if (!given.plotters.empty()) {
        config.plotters.clear();
    }
    // The second reading lays the command line over the file's values. Single values are replaced,
    // while repeatable ones such as --server-name are added to the file's.
    if (zmf::io::Result<std::vector<std::string_view>> again =
            zmf::cli::read_command_line("rdgld", station_option_table(), args, config);
        !again.ok()) {
        return again.status();
    }
    if (config.state_dir.empty()) {
        config.state_dir = default_state_dir();
    }
    // The job's memory must be settled before the upload limit, which is worked out from it.
    if (config.job_memory == 0) {
        config.job_memory = default_job_memory();
    }
    if (config.max_upload == 0) {
        // The limit is the largest upload whose optimisation fits in the job's memory, at
        // kOptimiserBytesPerByte bytes for each byte uploaded, but never below 1 MiB however small
        // that memory is.
        config.max_upload =
            std::max<uint64_t>(config.job_memory / kOptimiserBytesPerByte, uint64_t{1} << 20);
    }
    // Last, because only now is the list of plotters final, with the file's dropped or kept.
    return apply_plotter_settings(config);
}

// Tries systemd's folder, then the system folder for root, then the user's own state folder. It
// only names the folder and creates nothing.
std::string default_state_dir() {
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        // Only an absolute path counts; an unset, empty or relative value is treated as missing
        // and the next choice is tried.
        return value != nullptr && *value == '/' ? std::string(value) : std::string();
    };
    std::string systemd = variable("STATE_DIRECTORY");
    if (!systemd.empty()) {
        // systemd may list several, parted by colons: the first is the station's.
        return systemd.substr(0, systemd.find(':'));
    }
    // The effective user decides, since its rights are the ones that count when the folder is
    // written.
    if (geteuid() == 0) {
        return "/var/lib/rdgld";
    }
    std::string xdg = variable("XDG_STATE_HOME");
    if (!xdg.empty()) {
        return xdg + "/rdgld";
    }
    std::string home = variable("HOME");
    // Without a usable HOME the path becomes "./.local/state/rdgld", under the folder the station
    // was started in.
    return (home.empty() ? std::string(".") : home) + "/.local/state/rdgld";
}

}  // namespace zmf::station
