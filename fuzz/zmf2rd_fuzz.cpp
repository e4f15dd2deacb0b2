// A libFuzzer target: a whole conversion in memory, from arbitrary metafile bytes and
// arbitrary option strings.
//
// The input: one flag byte (bit 0: put a valid header in front of the metafile), then the
// options, separated by blanks, up to the first newline, then the metafile. Each input is
// converted twice: as it is, and with every 'X' made 'x' so that no raw pass-through text
// enters the stream and its shape can be checked.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/messages.hpp"
#include "tests/helpers/in_memory_run.hpp"
#include "tests/helpers/stream_check.hpp"

namespace {

constexpr std::size_t kMaxOptions = 16;
// Beyond this the memory route refuses bytes as a full disk would, which ends the run.
constexpr std::size_t kOutputLimit = 1 << 18;

int convert(std::string_view metafile, const std::vector<std::string_view>& options,
            std::string& out) {
    zmf::test::MemoryRunSetup setup;
    setup.devices = {"/nonexistent/lp", "/nonexistent/tty"};
    setup.output_limit = kOutputLimit;
    zmf::test::MemoryRun run = zmf::test::run_in_memory(metafile, options, setup);
    out = std::move(run.out);
    return run.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool with_header = (input[0] & 1) != 0;
    input.remove_prefix(1);
    std::size_t newline = input.find('\n');
    std::string_view option_text = input.substr(0, newline);
    std::string_view body = newline == std::string_view::npos ? "" : input.substr(newline + 1);

    std::vector<std::string_view> options;
    while (!option_text.empty() && options.size() < kMaxOptions) {
        std::size_t blank = option_text.find(' ');
        options.push_back(option_text.substr(0, blank));
        option_text = blank == std::string_view::npos ? "" : option_text.substr(blank + 1);
    }

    std::string metafile =
        with_header ? std::string(zmf::driver::messages::kHeader) + "fuzz\n" : "";
    metafile.append(body);
    std::string out;
    convert(metafile, options, out);

    std::replace(metafile.begin(), metafile.end(), 'X', 'x');
    out.clear();
    if (convert(metafile, options, out) == 0) {
        if (const char* fault = zmf::test::check_stream(out)) {
            std::fprintf(stderr, "malformed plotter stream: %s\n", fault);
            std::abort();
        }
    }
    return 0;
}
