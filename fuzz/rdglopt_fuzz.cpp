// A libFuzzer target for the optimiser: arbitrary bytes as a plotter stream. The stream it
// gives must draw what the input draws (every pen-down stroke and character, the length of
// each pen) with no more pen changes, pen-up travel or time, whatever it had to do to get
// there; and it must get there without a crash, a leak or a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "optimise/drawing_check.hpp"
#include "optimise/optimiser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    rdgl::optimise::OptimiseOptions options;
    options.budget_seconds = 0.05;
    rdgl::optimise::OptimiseResult result = rdgl::optimise::optimise_stream(stream, options);
    std::string why = rdgl::optimise::compare_drawings(rdgl::optimise::drawing_of(stream),
                                                       rdgl::optimise::drawing_of(result.stream));
    if (!why.empty()) {
        std::fprintf(stderr, "the optimised stream differs: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
