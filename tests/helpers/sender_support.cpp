// What the sender's tests share.
#include "tests/helpers/sender_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {

std::string plot_stream(std::size_t size) {
    std::string s = "IN;\r\nPA;\r\nVS10;\r\nSP1;\r\n";
    for (int i = 0; s.size() < size; ++i) {
        s += "PU" + std::to_string(i % 997) + "," + std::to_string(i % 613) + ";\r\n";
        s += "PD" + std::to_string(i % 389) + ",40;\r\n";
        if (i % 25 == 0) {
            s += "SI0.166,0.245;\r\nLBA\x03";
            s += "SI0.245,0.245;\r\nLB\x1bK\x30\x21\x1bH\x03";
        }
        if (i % 60 == 59) {
            s += "SP" + std::to_string(i / 60 % 2 + 1) + ";\r\n";
        }
    }
    return s + "SP;\r\n";
}

std::string two_byte_label_stream(std::size_t size) {
    std::string s = "IN;PA;SP1;SI0.245,0.245;";
    for (int i = 0; s.size() < size; ++i) {
        s += "PU" + std::to_string(i % 500) + ",100;LB\x1bK";
        for (int k = 0; k <= i % 3; ++k) {
            s += static_cast<char>(0x30 + i % 16);
            s += static_cast<char>(0x21 + k);
        }
        s += "\x1bHA\x1bK\x30\x22\x1bH\x03";
    }
    return s + "SP;";
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::size_t checked_journal_offset(const std::filesystem::path& journal, const std::string& stream,
                                   std::size_t drawn) {
    std::string text = read_file(journal);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("drawn ([0-9]+)"))) {
        ADD_FAILURE() << "no journal: " << text;
        return 0;
    }
    std::size_t offset = std::stoul(m[1]);
    if (offset == 0 || offset > drawn || offset >= stream.size() ||
        std::string(";\r\n\x03").find(stream[offset - 1]) == std::string::npos) {
        ADD_FAILURE() << "the journal's offset " << offset << " is not within the " << drawn
                      << " bytes drawn at an instruction boundary";
        return 0;
    }
    return offset;
}

std::optional<std::string> preamble_before_rest(const std::string& received,
                                                const std::string& stream, std::size_t offset) {
    std::string rest = stream.substr(offset);
    if (received.size() < rest.size() ||
        received.compare(received.size() - rest.size(), rest.size(), rest) != 0) {
        ADD_FAILURE() << "the plotter did not get the rest of the stream from " << offset;
        return std::nullopt;
    }
    return received.substr(0, received.size() - rest.size());
}

}  // namespace zmf::test
