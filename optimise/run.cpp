// One run of rdglopt. The whole input is read first (the optimiser reorders all of it); the
// output is written whole to a new file that takes the output's name at the end, so that a
// failed run leaves a file named as the output as it was.
#include "optimise/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/same_file.hpp"
#include "io/temporary_file.hpp"
#include "optimise/optimiser.hpp"
#include "optimise/options.hpp"
#include "optimise/report.hpp"
#include "version/project_version.hpp"

namespace rdgl::optimise {

namespace {

int fail(zmf::RunIo& io, const std::string& message) {
    io.messages.say(zmf::Severity::error, message);
    return zmf::kExitFailure;
}

bool write_standard_output(zmf::RunIo& io, std::string_view text) {
    if (io.stdout_sink != nullptr) {
        return io.stdout_sink->write(text);
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// Reads the whole input; returns an error message, or empty.
std::string read_input(const CommandLine& options, zmf::RunIo& io, std::string& stream,
                       zmf::InputFile& input) {
    zmf::InputOpening opened = zmf::open_input_file(options.input, io.standard_input(), input);
    if (opened == zmf::InputOpening::stdin_closed) {
        return "rdglopt: cannot read input '-': the standard input is closed\n";
    }
    if (opened == zmf::InputOpening::failed) {
        return "rdglopt: cannot open input '" + options.input + "': " + std::strerror(errno) + "\n";
    }
    if (input.is_directory) {
        return "rdglopt: input '" + options.input + "' is a folder\n";
    }
    char buffer[1 << 16];
    while (true) {
        ssize_t n = input.source->read(buffer, sizeof buffer);
        if (n < 0) {
            return "rdglopt: cannot read input '" + options.input + "': " + std::strerror(errno) +
                   "\n";
        }
        if (n == 0) {
            return "";
        }
        stream.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes the stream to the output; returns an error message, or empty.
std::string write_output(const std::string& output, std::string_view stream, zmf::RunIo& io) {
    if (output == "-") {
        if (io.stdout_sink == nullptr && io.stdout_closed) {
            return "rdglopt: cannot write output '-': the standard output is closed\n";
        }
        return write_standard_output(io, stream) ? ""
                                                 : "rdglopt: cannot write to the standard output\n";
    }
    if (!zmf::replaced_by_rename(output)) {
        // A device, a pipe or a link: written in place.
        std::FILE* file = std::fopen(output.c_str(), "wb");
        bool written =
            file != nullptr && std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
        int error = errno;
        if (file != nullptr && std::fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
        return written ? ""
                       : "rdglopt: cannot write output '" + output + "': " + std::strerror(error) +
                             "\n";
    }
    zmf::ReplacementFile file;
    int error = file.open(output, zmf::mode_for_replacement(output));
    std::FILE* out = error == 0 ? file.stream() : nullptr;
    if (out == nullptr && error == 0) {
        error = errno;
    }
    if (out != nullptr) {
        errno = 0;
        if (std::fwrite(stream.data(), 1, stream.size(), out) != stream.size() ||
            std::fflush(out) != 0) {
            error = errno != 0 ? errno : EIO;
        } else {
            error = file.commit();
        }
    }
    return error == 0 ? ""
                      : "rdglopt: cannot write output '" + output + "': " + std::strerror(error) +
                            "; it is unchanged\n";
}

}  // namespace

int run_optimiser(const std::vector<std::string_view>& args, zmf::RunIo& io) {
    CommandLine options;
    std::string error = parse_options(args, options);
    if (!error.empty()) {
        io.messages.say(zmf::Severity::error, error);
        io.messages.say(zmf::Severity::usage, kUsageLine);
        return zmf::kExitUsage;
    }
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : zmf::version_text("rdglopt");
        return write_standard_output(io, text)
                   ? zmf::kExitDone
                   : fail(io, "rdglopt: cannot write to the standard output\n");
    }
    // The whole stream and its elements are held: where they do not fit in memory, the run
    // fails as any other, with the output as it was.
    std::string stream;
    zmf::InputFile input;
    OptimiseResult result;
    try {
        if (std::string why = read_input(options, io, stream, input); !why.empty()) {
            return fail(io, why);
        }
        if (options.output != "-" && input.file && zmf::is_same_file(*input.file, options.output)) {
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
            zmf::Severity::warning,
            "rdglopt: the stream is written as it was: reordered, " + result.why_kept + "\n");
    }
    if (std::string why = write_output(options.output, result.stream, io); !why.empty()) {
        return fail(io, why);
    }
    if (options.report) {
        io.messages.say(zmf::Severity::info, format_report(result));
    }
    return zmf::kExitDone;
}

}  // namespace rdgl::optimise
