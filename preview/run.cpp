// One preview run, from the command line to the exit status.
//
// A bad command line, an input that cannot be read or an output that cannot be written end
// the run with a message and status 1. A stream with instructions the preview does not know
// still gives a picture of the rest, status 0, and a warning with their count.
#include "preview/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "preview/options.hpp"
#include "preview/plotter.hpp"
#include "preview/statistics.hpp"

namespace rdgl {

namespace {

void say(PreviewIo& io, const std::string& text) {
    if (io.err != nullptr) {
        io.err->append(text);
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

// True when output names the very file the stream was read from: writing the picture there
// would destroy the stream.
bool same_file(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    return input != "-" && output != "-" && stat(input.c_str(), &in) == 0 &&
           stat(output.c_str(), &out) == 0 && S_ISREG(in.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

int run_preview(const std::vector<std::string_view>& args, PreviewIo& io) {
    PreviewOptions options;
    std::string error = parse_options(args, options);
    if (!error.empty()) {
        say(io, error);
        return 1;
    }

    if (same_file(options.input, options.output)) {
        say(io, "rdgl2svg: output '" + options.output + "' is the input file\n");
        return 1;
    }

    FdCloser input_file;
    std::unique_ptr<zmf::FdSource> file_input;
    zmf::ByteSource* input = io.stdin_input;
    if (options.input != "-" || input == nullptr) {
        int fd = options.input == "-" ? 0 : open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say(io, "rdgl2svg: cannot open input '" + options.input + "': " + std::strerror(errno) +
                        "\n");
            return 1;
        }
        if (fd != 0) {
            input_file.fd = fd;
        }
        file_input = std::make_unique<zmf::FdSource>(fd);
        input = file_input.get();
    }

    MemoryStore memory_body;
    std::unique_ptr<TempFileStore> temp;
    BodyStore* body = &memory_body;
    if (!io.body_in_memory) {
        temp = std::make_unique<TempFileStore>();
        if (!temp->ok()) {
            say(io, "rdgl2svg: cannot make a temporary file: " + std::string(std::strerror(errno)) +
                        "\n");
            return 1;
        }
        body = temp.get();
    }

    SvgWriter svg(options.picture, *body);
    Plotter plotter(svg);
    if (!parse_stream(*input, plotter)) {
        say(io, "rdgl2svg: cannot read input '" + options.input + "'\n");
        return 1;
    }

    // The output is created only once the whole input has been read.
    FilePtr output_file;
    std::unique_ptr<ByteSink> file_sink;
    ByteSink* out = nullptr;
    if (options.output == "-" && io.stdout_sink != nullptr) {
        out = io.stdout_sink;
    } else {
        std::FILE* f = options.output == "-" ? stdout : std::fopen(options.output.c_str(), "wb");
        if (f == nullptr) {
            say(io, "rdgl2svg: cannot write output '" + options.output +
                        "': " + std::strerror(errno) + "\n");
            return 1;
        }
        if (f != stdout) {
            output_file.reset(f);
        }
        file_sink = std::make_unique<FileSink>(f);
        out = file_sink.get();
    }
    bool written = svg.finish(*out);
    if (output_file) {
        written = std::fclose(output_file.release()) == 0 && written;
    } else if (options.output == "-" && io.stdout_sink == nullptr) {
        written = std::fflush(stdout) == 0 && written;
    }
    if (!written) {
        say(io, "rdgl2svg: cannot write output '" + options.output + "'\n");
        return 1;
    }

    const PlotStatistics& stats = plotter.statistics();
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
    return 0;
}

}  // namespace rdgl
