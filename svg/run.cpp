// One run of svg2rd. The whole document is read first (librsvg reads it whole); the stream
// is written whole to a new file that takes the output's name at the end, so that a failed
// run leaves a file named as the output as it was.
#include "svg/run.hpp"

#include <new>
#include <string>

#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/same_file.hpp"
#include "io/whole_file.hpp"
#include "svg/conversion.hpp"
#include "svg/options.hpp"
#include "svg/report.hpp"
#include "version/project_version.hpp"

namespace zmf::svg {

namespace {

// Carries a run from the arguments to the exit status: options are parsed, help or version
// answered, then the document is read, converted and written, and the first step that fails ends
// the run. A bad command line gives the usage status with the usage line; later failures come
// through fail(), which reports and returns the failure status in one expression. Messages go
// through io.messages, apart from the standard output that may carry the stream.
int fail(zmf::io::RunIo& io, const std::string& message) {
    io.messages.say(zmf::io::Severity::error, message);
    return zmf::io::kExitFailure;
}

}  // namespace

int run_svg2rd(const std::vector<std::string_view>& args, zmf::io::RunIo& io) {
    CommandLine options;
    if (zmf::io::Status parsed = parse_options(args, options); !parsed.ok()) {
        io.messages.say(zmf::io::Severity::error, parsed.message());
        io.messages.say(zmf::io::Severity::usage, kUsageLine);
        return zmf::io::kExitUsage;
    }
    // Answered before any input is opened; help wins if both are asked for.
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : zmf::version_text("svg2rd");
        return zmf::io::write_standard_output(io.standard_output(), text)
                   ? zmf::io::kExitDone
                   : fail(io, "svg2rd: cannot write to the standard output\n");
    }
    std::string document;
    zmf::io::InputFile input;
    zmf::io::StandardInput standard = io.standard_input();
    // Declared before the try so that the handler below can still name the input.
    std::string name = options.input == "-" ? "-" : options.input;
    try {
        if (zmf::io::Status read =
                zmf::io::read_whole_input("svg2rd", options.input, standard, input, document);
            !read.ok()) {
            return fail(io, read.message());
        }
        // input.file is tested first because it is dereferenced. The check comes before the
        // writing, which would otherwise replace the drawing with its own stream.
        if (options.output != "-" && input.file &&
            zmf::io::is_same_file(*input.file, options.output)) {
            return fail(io, "svg2rd: output '" + options.output + "' is the input file\n");
        }
        options.request.document = document;
        options.request.base_file = options.input == "-" ? "" : options.input;
        zmf::io::Result<SvgResult> converted = convert_svg(options.request);
        if (!converted.ok()) {
            return fail(io, "svg2rd: cannot convert '" + name + "': " + converted.message() + "\n");
        }
        const SvgResult& result = converted.value();
        // The warnings come before the write, so they are given even where writing then fails.
        for (const std::string& line : warning_lines(name, result)) {
            io.messages.say(zmf::io::Severity::warning, line);
        }
        if (zmf::io::Status written = zmf::io::write_whole_output(
                "svg2rd", options.output, result.stream, io.standard_output());
            !written.ok()) {
            return fail(io, written.message());
        }
        // Reached only once the stream has been written.
        if (options.report) {
            io.messages.say(zmf::io::Severity::info, format_report(name, result));
        }
    } catch (const std::bad_alloc&) {
        // Memory can run out while reading, converting or writing; all three are inside the try.
        return fail(io, "svg2rd: cannot convert '" + name +
                            "': it is too large to convert in this computer's memory\n");
    }
    return zmf::io::kExitDone;
}

}  // namespace zmf::svg
