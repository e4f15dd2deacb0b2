// The sender's command line.
#include "send/options.hpp"

#include <charconv>

namespace rdgl::send {

namespace {

bool whole_number(std::string_view text, long low, long high, long& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
           value >= low && value <= high;
}

bool seconds(std::string_view text, double& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
           value > 0 && value <= 86400;
}

std::optional<Handshake> handshake_named(std::string_view name) {
    if (name == "auto") {
        return Handshake::automatic;
    }
    if (name == "query") {
        return Handshake::query;
    }
    if (name == "xonxoff") {
        return Handshake::xonxoff;
    }
    if (name == "rtscts") {
        return Handshake::rtscts;
    }
    if (name == "enqack") {
        return Handshake::enqack;
    }
    if (name == "none") {
        return Handshake::none;
    }
    return std::nullopt;
}

}  // namespace

std::string parse_send_options(const std::vector<std::string_view>& args, SendOptions& options) {
    std::vector<std::string_view> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool has_value = i + 1 < args.size();
        auto value = [&]() -> std::string_view { return has_value ? args[++i] : ""; };
        auto bad = [&](std::string_view what) {
            return "rdglsend: " + std::string(a) + " takes " + std::string(what) + "\n";
        };
        long n = 0;
        if (a == "--help") {
            options.help = true;
            return "";
        }
        if (a == "--version") {
            options.version = true;
            return "";
        }
        if (a == "--probe") {
            options.probe = true;
        } else if (a == "--progress") {
            options.progress = ProgressStyle::lines;
        } else if (a == "--quiet") {
            options.progress = ProgressStyle::quiet;
        } else if (a == "--pen-change") {
            options.pen_change = true;
        } else if (a == "--check-errors") {
            options.check_errors = true;
        } else if (a == "--handshake") {
            std::optional<Handshake> mode = handshake_named(value());
            if (!mode) {
                return bad("auto, query, xonxoff, rtscts, enqack or none");
            }
            options.handshake = *mode;
        } else if (a == "--baud") {
            if (!whole_number(value(), 50, 4000000, options.line.baud)) {
                return bad("a line speed in baud");
            }
        } else if (a == "--data") {
            if (!whole_number(value(), 7, 8, n)) {
                return bad("7 or 8");
            }
            options.line.data_bits = static_cast<int>(n);
        } else if (a == "--stop") {
            if (!whole_number(value(), 1, 2, n)) {
                return bad("1 or 2");
            }
            options.line.stop_bits = static_cast<int>(n);
        } else if (a == "--parity") {
            std::string_view p = value();
            if (p == "none") {
                options.line.parity = Parity::none;
            } else if (p == "even") {
                options.line.parity = Parity::even;
            } else if (p == "odd") {
                options.line.parity = Parity::odd;
            } else {
                return bad("none, even or odd");
            }
        } else if (a == "--buffer") {
            if (!whole_number(value(), 1, 100000000, n)) {
                return bad("a buffer size in bytes");
            }
            options.buffer = n;
        } else if (a == "--block") {
            if (!whole_number(value(), 1, 1000000, options.block)) {
                return bad("a block size in bytes");
            }
        } else if (a == "--reply-timeout") {
            if (!seconds(value(), options.reply_timeout)) {
                return bad("seconds");
            }
        } else if (a == "--timeout") {
            if (!seconds(value(), options.timeout)) {
                return bad("seconds");
            }
        } else if (a == "--journal") {
            options.journal = std::string(value());
            if (options.journal.empty()) {
                return bad("a file");
            }
        } else if (a == "--resume") {
            options.resume = std::string(value());
            if (options.resume.empty()) {
                return bad("a file");
            }
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return "rdglsend: unknown option '" + std::string(a) + "'\n";
        } else {
            operands.push_back(a);
        }
    }
    std::size_t wanted = options.probe ? 1 : 2;
    if (operands.size() != wanted) {
        return "rdglsend: " +
               std::string(options.probe ? "--probe takes one DEVICE"
                           : operands.size() < 2
                               ? "missing operand: a STREAM and a DEVICE are needed"
                               : "too many operands") +
               "\n";
    }
    if (options.probe) {
        options.device = std::string(operands[0]);
    } else {
        options.stream = std::string(operands[0]);
        options.device = std::string(operands[1]);
    }
    return "";
}

}  // namespace rdgl::send
