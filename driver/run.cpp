// One conversion run, from the banner to the exit status.
//
// The output is chosen only after the input's header has been accepted, so a rejected input
// never creates or empties the output file. Every failure writes one message and gives exit
// status 1; so does a write that the output refuses, since a plot that did not arrive must
// not be reported as done. A run that fails once it has opened a regular output file (a
// refused write, a read error) removes that file: half a plot file would plot half a drawing.
// The run gives back its status with the failure's kind and message.
#include "driver/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>

#include "driver/messages.hpp"
#include "driver/options.hpp"
#include "driver/split_line.hpp"
#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/same_file.hpp"
#include "translator/translator.hpp"

namespace zmf::driver {

namespace {

// Opens the metafile; a folder is no metafile. The metafile is read from its start, also
// on the standard input: the standard input is rewound.
bool open_input(std::string_view name, const io::RunIo& io, io::InputFile& input) {
    if (io::open_input_file(name, io.standard_input(), input) != io::InputOpening::opened ||
        input.is_directory) {
        return false;
    }
    if (input.fd >= 0) {
        lseek(input.fd, 0, SEEK_SET);
    }
    return true;
}

bool open_output_route(const std::optional<std::string>& output, const PlotRoutes& routes,
                       const io::InputFile& input, output::Channel& channel) {
    if (!output) {
        return false;
    }
    const std::string& name = *output;
    if (name == "PRN") {
        return channel.open_output(output::Route::printer, "");
    }
    if (name == "AUX") {
        return channel.open_output(output::Route::auxiliary, "");
    }
    if (name == "NUL") {
        return channel.open_output(output::Route::none, "");
    }
    if (routes.memory_output != nullptr) {
        channel.open_memory(*routes.memory_output, routes.memory_limit);
        return true;
    }
    if (routes.output_fd >= 0) {
        return channel.open_descriptor(routes.output_fd);
    }
    if (input.file && io::is_same_file(*input.file, name)) {
        return false;
    }
    return channel.open_output(output::Route::file, name);
}

// Comment lines are echoed with their line number, from position 5 on.
void echo_comment(io::MessageSink& messages, uint32_t line_number, std::string_view line) {
    char number[16];
    auto end = std::to_chars(number, number + sizeof number, static_cast<int32_t>(line_number)).ptr;
    std::string echo(number, end);
    echo.push_back('%');
    if (line.size() > 5) {
        echo.append(line.substr(5));
    }
    messages.say(io::Severity::info, echo);
}

std::string_view up_to_nul(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

ConversionResult failed(io::RunIo& io, ConversionFailure failure, std::string_view message) {
    io.messages.say(failure == ConversionFailure::usage ? io::Severity::usage : io::Severity::error,
                    message);
    return {io::kExitFailure, failure, std::string(message)};
}

// The conversion after the banner.
ConversionResult convert_after_banner(const ConversionRequest& request, io::RunIo& io,
                                      const PlotRoutes& routes) {
    io::InputFile input;
    if (!open_input(request.input, io, input)) {
        return failed(io, ConversionFailure::input_open, messages::kInputOpenError);
    }
    LineReader reader(*input.source);
    std::string_view line;
    LineReader::Result got = reader.next(line);
    if (got == LineReader::Result::error) {
        return failed(io, ConversionFailure::input_read, messages::kInputReadError);
    }
    if (got == LineReader::Result::end || up_to_nul(line) != messages::kHeader) {
        return failed(io, ConversionFailure::incompatible, messages::kIncompatible);
    }
    if (reader.next(line) == LineReader::Result::error) {
        return failed(io, ConversionFailure::input_read, messages::kInputReadError);
    }

    output::Channel channel(routes.devices);
    if (!open_output_route(request.output, routes, input, channel)) {
        return failed(io, ConversionFailure::output_open, messages::kOutputOpenError);
    }

    translator::Translator translator(request.settings, channel);
    translator::SplitLine split;
    uint32_t line_number = 2;
    while ((got = reader.next(line)) == LineReader::Result::line) {
        ++line_number;
        if (!line.empty() && line[0] == '%') {
            echo_comment(io.messages, line_number, up_to_nul(line));
        }
        if (split_line(line, split)) {
            translator::translate_command(translator, split);
        }
        if (channel.failed()) {
            break;
        }
    }
    // A failed run leaves no cut plot file behind.
    if (got == LineReader::Result::error && !channel.failed()) {
        channel.discard_output();
        return failed(io, ConversionFailure::input_read, messages::kInputReadError);
    }
    if (!channel.close_output()) {
        return failed(io, ConversionFailure::output_write, messages::kOutputWriteError);
    }
    return {};
}

}  // namespace

ConversionResult convert(const ConversionRequest& request, io::RunIo& io,
                         const PlotRoutes& routes) {
    io.messages.say(io::Severity::info, messages::kBanner);
    return convert_after_banner(request, io, routes);
}

ConversionResult run_conversion(const std::vector<std::string_view>& args, io::RunIo& io,
                                const PlotRoutes& routes) {
    io.messages.say(io::Severity::info, messages::kBanner);
    if (args.size() < 2) {
        return failed(io, ConversionFailure::usage, messages::kUsage);
    }
    ConversionRequest request;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (!apply_option(args[i], request.settings)) {
            return failed(io, ConversionFailure::illegal_option, messages::kIllegalOption);
        }
    }
    request.input = std::string(args[1]);
    if (args.size() >= 3) {
        request.output = std::string(args[2]);
    }
    return convert_after_banner(request, io, routes);
}

}  // namespace zmf::driver
