// The stream's paths, read by splitting it at its instructions.
#include "tests/svg/stream_paths.hpp"

#include <charconv>

namespace zmf::test {

namespace {

// Splits the text at commas and reads each piece as a decimal long. std::from_chars has to use up
// the whole piece, so "1.5", a leading space, an empty piece before a comma or a value too big for
// a long all give false. Empty text gives true with out empty, which is how IN, PA and a bare PU
// pass.
bool numbers(std::string_view text, std::vector<long>& out) {
    out.clear();
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        long v = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (error != std::errc{} || end != part.data() + part.size()) {
            return false;
        }
        out.push_back(v);
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return true;
}

}  // namespace

// One pass that carries the selected pen, whether it is down and the point it is at from one
// instruction to the next. The first fault fills wrong and ends the loop, and the paths read
// before it stay in the result.
StreamPaths read_stream_paths(std::string_view stream) {
    StreamPaths read;
    int pen = 0;
    bool down = false;
    UnitPoint at;
    std::vector<long> n;
    bool first = true;
    while (!stream.empty()) {
        std::size_t end = stream.find(';');
        if (end == std::string_view::npos) {
            read.wrong = "text after the last ';'";
            break;
        }
        std::string_view instruction = stream.substr(0, end);
        stream.remove_prefix(end + 1);
        if (stream.substr(0, 2) == "\r\n") {
            stream.remove_prefix(2);
        }
        std::string_view mnemonic = instruction.substr(0, 2);
        if (!numbers(instruction.substr(2), n)) {
            read.wrong = "'" + std::string(instruction) + "' has a number that is no integer";
            break;
        }
        if (first && mnemonic != "IN") {
            read.wrong = "the stream does not begin with IN;";
            break;
        }
        first = false;
        if (mnemonic == "IN" || mnemonic == "PA") {
            continue;
        }
        if (mnemonic == "SP") {
            pen = n.empty() ? 0 : static_cast<int>(n[0]);
            read.selections.push_back(pen);
            // Selecting a pen ends the run, so the next PD with coordinates opens a new path under
            // the new pen.
            down = false;
        } else if (mnemonic == "VS" && n.size() == 1) {
            read.speeds.push_back(static_cast<int>(n[0]));
        } else if ((mnemonic == "PU" || mnemonic == "PD") && n.size() % 2 == 0) {
            bool pen_down = mnemonic == "PD";
            for (std::size_t i = 0; i < n.size(); i += 2) {
                UnitPoint p{n[i], n[i + 1]};
                if (pen_down) {
                    if (!down) {
                        // A run starts where the last move ended: PU400,3600; then PD2400,3600;
                        // gives one path of (400,3600) and (2400,3600).
                        read.paths.push_back({pen, {at}});
                    }
                    read.paths.back().points.push_back(p);
                }
                down = pen_down;
                at = p;
            }
            // The loop above does not run without coordinates, so a bare PU; lifts the pen here.
            if (n.empty()) {
                down = pen_down;
            }
        } else {
            read.wrong = "'" + std::string(instruction) + "' is none of svg2rd's instructions";
            break;
        }
    }
    // Asked only where nothing was wrong before, so the first fault is the one reported.
    if (read.wrong.empty() && (read.selections.empty() || read.selections.back() != 0)) {
        read.wrong = "the stream does not end with SP0;";
    }
    return read;
}

}  // namespace zmf::test
