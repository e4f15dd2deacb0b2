// One run of rdglopt. The whole input is read first (the optimiser reorders all of it); the
// output is written whole to a new file that takes the output's name at the end, so that a
// failed run leaves a file named as the output as it was.
#include "optimise/run.hpp"

#include <new>
#include <string>

#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/same_file.hpp"
#include "io/whole_file.hpp"
#include "optimise/optimiser.hpp"
#include "optimise/options.hpp"
#include "optimise/report.hpp"
#include "version/project_version.hpp"

namespace zmf::optimise {

namespace {

int fail(zmf::io::RunIo& io, const std::string& message) {
    io.messages.say(zmf::io::Severity::error, message);
    return zmf::io::kExitFailure;
}

}  // namespace

int run_optimiser(const std::vector<std::string_view>& args, zmf::io::RunIo& io) {
    CommandLine options;
    if (zmf::io::Status parsed = parse_options(args, options); !parsed.ok()) {
        io.messages.say(zmf::io::Severity::error, parsed.message());
        io.messages.say(zmf::io::Severity::usage, kUsageLine);
        return zmf::io::kExitUsage;
    }
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : zmf::version_text("rdglopt");
        return zmf::io::write_standard_output(io.standard_output(), text)
                   ? zmf::io::kExitDone
                   : fail(io, "rdglopt: cannot write to the standard output\n");
    }
    // The whole stream and its elements are held: where they do not fit in memory, the run
    // fails as any other, with the output as it was.
    std::string stream;
    zmf::io::InputFile input;
    OptimiseResult result;
    try {
        zmf::io::StandardInput standard = io.standard_input();
        if (zmf::io::Status read =
                zmf::io::read_whole_input("rdglopt", options.input, standard, input, stream);
            !read.ok()) {
            return fail(io, read.message());
        }
        if (options.output != "-" && input.file &&
            zmf::io::is_same_file(*input.file, options.output)) {
            return fail(io, "rdglopt: output '" + options.output + "' is the input file\n");
        }
        result = optimise_stream(stream, options.optimise);
    } catch (const std::bad_alloc&) {
        stream = std::string();
        return fail(io, "rdglopt: input '" + options.input +
                            "' is too large to optimise in this computer's memory\n");
    }
    if (result.kept_as_written) {
        io.messages.say(
            zmf::io::Severity::warning,
            "rdglopt: the stream is written as it was: reordered, " + result.why_kept + "\n");
    }
    if (zmf::io::Status written = zmf::io::write_whole_output("rdglopt", options.output,
                                                              result.stream, io.standard_output());
        !written.ok()) {
        return fail(io, written.message());
    }
    if (options.report) {
        io.messages.say(zmf::io::Severity::info, format_report(result));
    }
    return zmf::io::kExitDone;
}

}  // namespace zmf::optimise
