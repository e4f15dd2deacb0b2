// One preview run, from the command line to the exit status.
//
// The stages run in order: the command line, the input, the drawing (the whole stream is
// read and drawn into the picture's body), the output (created only once the whole input
// has been read) and the report. A bad command line, an input that cannot be read or an
// output that cannot be written end the run with a message and status 1. A stream with
// instructions the preview does not know still gives a picture of the rest, status 0, and a
// warning with their count.
#include "preview/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "io/same_file.hpp"
#include "preview/options.hpp"
#include "preview/plotter.hpp"
#include "preview/statistics.hpp"
#include "preview/svg_writer.hpp"
#include "rdgl/stream_parser.hpp"

namespace rdgl {

namespace {

constexpr int kExitFailure = 1;

void say(PreviewIo& io, const std::string& text) {
    io.err.write(text);
}

std::string reason() {
    return std::strerror(errno);
}

// The opened stream: a descriptor of our own, the standard input, or the run's own source.
struct Input {
    int owned_fd = -1;
    std::unique_ptr<zmf::FdSource> fd_source;
    zmf::ByteSource* source = nullptr;
    std::optional<struct stat> file;

    ~Input() {
        if (owned_fd >= 0) {
            close(owned_fd);
        }
    }
};

bool open_input(const PreviewOptions& options, PreviewIo& io, Input& input) {
    if (options.input == "-" && io.stdin_input != nullptr) {
        input.source = io.stdin_input;
        return true;
    }
    int fd = 0;
    if (options.input != "-") {
        fd = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say(io, "rdgl2svg: cannot open input '" + options.input + "': " + reason() + "\n");
            return false;
        }
        input.owned_fd = fd;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        input.file = st;
    }
    input.fd_source = std::make_unique<zmf::FdSource>(fd);
    input.source = input.fd_source.get();
    return true;
}

// Writing the picture over the stream it is drawn from would destroy the stream.
bool output_is_input(const PreviewOptions& options, const Input& input, PreviewIo& io) {
    if (options.output == "-" || !input.file || !zmf::is_same_file(*input.file, options.output)) {
        return false;
    }
    say(io, "rdgl2svg: output '" + options.output + "' is the input file\n");
    return true;
}

// Where the picture's body waits until its size is known.
std::unique_ptr<BodyStore> make_body_store(PreviewIo& io) {
    if (io.body_in_memory) {
        return std::make_unique<MemoryStore>();
    }
    auto temp = std::make_unique<TempFileStore>();
    if (!temp->ok()) {
        say(io, "rdgl2svg: cannot make a temporary file: " + reason() + "\n");
        return nullptr;
    }
    return temp;
}

// Creates the output and writes the whole picture to it.
bool write_picture(const PreviewOptions& options, SvgWriter& svg, PreviewIo& io) {
    if (options.output == "-" && io.stdout_sink != nullptr) {
        if (svg.finish(*io.stdout_sink)) {
            return true;
        }
    } else if (options.output == "-") {
        zmf::FileSink out(stdout);
        if (svg.finish(out) && std::fflush(stdout) == 0) {
            return true;
        }
    } else {
        std::FILE* file = std::fopen(options.output.c_str(), "wb");
        if (file == nullptr) {
            say(io, "rdgl2svg: cannot write output '" + options.output + "': " + reason() + "\n");
            return false;
        }
        zmf::FileSink out(file);
        bool written = svg.finish(out);
        if (std::fclose(file) == 0 && written) {
            return true;
        }
    }
    say(io, "rdgl2svg: cannot write output '" + options.output + "'\n");
    return false;
}

void report(const PreviewOptions& options, const PlotStatistics& stats, PreviewIo& io) {
    if (options.stats) {
        say(io, format_statistics(stats));
    }
    if (stats.incomplete_labels > 0) {
        say(io, "rdgl2svg: warning: " + std::to_string(stats.incomplete_labels) +
                    " label(s) without ETX at the end of the input\n");
    }
    if (stats.skipped > 0) {
        say(io, "rdgl2svg: warning: " + std::to_string(stats.skipped) +
                    " instruction(s) not understood and skipped\n");
    }
}

}  // namespace

int run_preview(const std::vector<std::string_view>& args, PreviewIo& io) {
    PreviewOptions options;
    std::string error = parse_options(args, options);
    if (!error.empty()) {
        say(io, error);
        return kExitFailure;
    }

    Input input;
    if (!open_input(options, io, input) || output_is_input(options, input, io)) {
        return kExitFailure;
    }

    std::unique_ptr<BodyStore> body = make_body_store(io);
    if (!body) {
        return kExitFailure;
    }
    SvgWriter svg(options.picture, *body);
    Plotter plotter(svg);
    if (!parse_stream(*input.source, plotter)) {
        say(io, "rdgl2svg: cannot read input '" + options.input + "'\n");
        return kExitFailure;
    }

    if (!write_picture(options, svg, io)) {
        return kExitFailure;
    }
    report(options, plotter.statistics(), io);
    return 0;
}

}  // namespace rdgl
