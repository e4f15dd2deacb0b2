// A libFuzzer target for svg2rd's reader of cairo's SVG subset and everything after it:
// arbitrary bytes read as the drawing that librsvg would give, drawn through the geometry
// (flattening, dashes, clips, hatching) into a plotter stream on an A3 page. Bytes that are
// not the subset must be refused with a message; whatever is read must give a stream in the
// converter's shape: IN; and PA; first, every instruction ended, each coordinate a whole
// number on the page, and SP0; at the end.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "svg/drawing.hpp"
#include "svg/pens.hpp"
#include "svg/placing.hpp"
#include "svg/stream_writing.hpp"
#include "svg/subset_reader.hpp"

namespace {

[[noreturn]] void wrong(const std::string& why, std::string_view stream) {
    std::fprintf(stderr, "%s\nstream: %.*s\n", why.c_str(),
                 static_cast<int>(stream.size() > 400 ? 400 : stream.size()), stream.data());
    std::abort();
}

// The stream's shape, instruction by instruction.
void check_stream(std::string_view stream, long width, long height) {
    if (stream.substr(0, 10) != "IN;\r\nPA;\r\n") {
        wrong("the stream does not begin with IN; PA;", stream);
    }
    if (stream.size() < 6 || stream.substr(stream.size() - 6) != "SP0;\r\n") {
        wrong("the stream does not end with SP0;", stream);
    }
    std::string_view rest = stream;
    while (!rest.empty()) {
        std::size_t end = rest.find(";\r\n");
        if (end == std::string_view::npos) {
            wrong("an instruction without its end", stream);
        }
        std::string_view instruction = rest.substr(0, end);
        rest.remove_prefix(end + 3);
        std::string_view mnemonic = instruction.substr(0, 2);
        std::string_view numbers = instruction.substr(2);
        if (mnemonic != "IN" && mnemonic != "PA" && mnemonic != "SP" && mnemonic != "VS" &&
            mnemonic != "PU" && mnemonic != "PD") {
            wrong("an instruction svg2rd does not write: " + std::string(instruction), stream);
        }
        bool is_y = false;
        while ((mnemonic == "PU" || mnemonic == "PD") && !numbers.empty()) {
            std::size_t comma = numbers.find(',');
            std::string_view n = numbers.substr(0, comma);
            long v = 0;
            auto [stop, error] = std::from_chars(n.data(), n.data() + n.size(), v);
            if (error != std::errc{} || stop != n.data() + n.size() || v < 0 ||
                v > (is_y ? height : width)) {
                wrong(
                    "a coordinate that is no whole number on the page: " + std::string(instruction),
                    stream);
            }
            is_y = !is_y;
            numbers.remove_prefix(comma == std::string_view::npos ? numbers.size() : comma + 1);
        }
        if (is_y) {
            wrong("a coordinate without its pair: " + std::string(instruction), stream);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace zmf::svg;
    Placing placing;
    placing.page_mm = {{297, 420}};
    Placed placed = place(297, 420, placing);
    DrawingSettings settings;
    settings.page = placed.page;
    settings.most_points = 2'000'000;  // a bound on each run's memory
    Pens pens = pens_of_table(zmf::preview::NamedPens{});
    std::string stream;
    StreamWriter writer(stream, pens.speeds);
    Drawing drawing(settings, pens, writer);
    SubsetReader reader(drawing, placed.to_plotter);
    // In two pieces, as cairo gives its bytes.
    zmf::io::Status read = reader.feed(bytes.substr(0, size / 2), false);
    if (read.ok()) {
        read = reader.feed(bytes.substr(size / 2), true);
    }
    if (!read.ok()) {
        if (read.message().empty()) {
            wrong("a refusal without a message", stream);
        }
        return 0;
    }
    writer.finish();
    check_stream(stream, static_cast<long>(placed.page.max_x),
                 static_cast<long>(placed.page.max_y));
    return 0;
}
