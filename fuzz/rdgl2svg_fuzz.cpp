// A libFuzzer target for the preview: arbitrary bytes as a plotter stream. Every stream must
// give status 0 and a well-formed SVG document, or, where none of it is understood, status 1
// with the refusal and nothing written. Bytes that begin with the metafile header are
// a metafile, which the preview hands to the converter: the converter's own fuzz target covers
// those, so they are passed over here (a metafile can ask for gigabytes of fill rings).
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/messages.hpp"
#include "preview/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    std::string_view header = zmf::driver::messages::kHeader;
    if (stream.substr(0, header.size() - 1) == header.substr(0, header.size() - 1)) {
        return 0;
    }
    std::string err;
    std::string svg;
    zmf::io::MemorySource input(stream);
    zmf::io::StringSink output(svg);
    zmf::io::StringSink err_sink(err);
    zmf::io::TextMessages messages(err_sink);
    zmf::io::RunIo io(messages);
    io.stdin_source = &input;
    io.stdout_sink = &output;
    zmf::preview::PreviewOptions options;
    if (!zmf::preview::parse_options({"-", "-", "--stats", "--travel"}, options).ok()) {
        return 0;
    }
    options.body_in_memory = true;
    zmf::preview::PreviewResult result = zmf::preview::draw_preview(options, io);
    if (result.status == 1 && result.message.find("is no plotter stream") != std::string::npos) {
        if (!svg.empty()) {
            std::fprintf(stderr, "a refused stream wrote %zu bytes\n", svg.size());
            std::abort();
        }
        return 0;
    }
    if (result.status != 0) {
        std::fprintf(stderr, "preview failed: %s\n", err.c_str());
        std::abort();
    }
    XML_Parser parser = XML_ParserCreate("UTF-8");
    bool well_formed =
        XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    if (!well_formed) {
        std::fprintf(stderr, "malformed SVG: %s at line %lu\n",
                     XML_ErrorString(XML_GetErrorCode(parser)),
                     static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
        std::abort();
    }
    XML_ParserFree(parser);
    return 0;
}
