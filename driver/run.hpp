// One conversion run: options, input and header, output selection and the line loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/line_reader.hpp"
#include "io/run_io.hpp"
#include "output/channel.hpp"
#include "translator/settings.hpp"

namespace zmf::driver {

// Where the plot goes other than by the name of its output: the devices that PRN and AUX
// lead to, and, for a caller that takes the plot itself, a string or an open descriptor that
// a file route writes to instead of the file the output names.
struct PlotRoutes {
    output::DevicePaths devices;
    // When set, a file route writes here, at most memory_limit bytes.
    std::string* memory_output = nullptr;
    std::size_t memory_limit = SIZE_MAX;
    // When 0 or above, a file route writes to this open descriptor (a print filter's
    // standard output). It is neither created, emptied nor removed.
    int output_fd = -1;
};

// Why a conversion failed, one kind for each of the converter's failure messages.
enum class ConversionFailure {
    none,
    usage,           // no input named: the usage text
    illegal_option,  // an option the converter does not know
    input_open,      // the metafile cannot be opened
    input_read,      // reading the metafile failed
    incompatible,    // the input is no metafile
    output_open,     // the output cannot be opened
    output_write,    // the output refused bytes
};

// What a conversion gives back: its exit status, and for a failure its kind and message
// (the text the command line shows, also said to the run's message sink).
struct ConversionResult {
    int status = 0;
    ConversionFailure failure = ConversionFailure::none;
    std::string message;
};

// One conversion as values: the metafile ("-" for the standard input), where the plot goes
// (a file, or PRN, AUX or NUL), and the settings the options give.
struct ConversionRequest {
    std::string input;
    std::optional<std::string> output;  // none: the output cannot be opened, as on the DOS driver
    translator::Settings settings;
};

// Converts as the request says, from the banner on. The run's standard output is not used:
// a metafile's plot goes where its output names, or by the routes.
ConversionResult convert(const ConversionRequest& request, io::RunIo& io,
                         const PlotRoutes& routes = {});

// Runs the whole conversion for args (args[0] is the program name): the banner, the
// options read into a request, and the conversion.
ConversionResult run_conversion(const std::vector<std::string_view>& args, io::RunIo& io,
                                const PlotRoutes& routes = {});

}  // namespace zmf::driver
