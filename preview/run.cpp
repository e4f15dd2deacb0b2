// One preview run, from the command line to the exit status.
//
// The stages run in order: the command line, the input, the drawing (the whole stream is
// read and drawn into the picture's body: straight into a new file beside a named output,
// which is renamed over it once whole, else into a store until the head is known), the
// output and the report. A bad command line, an input that cannot be read or an output that
// cannot be written end the run with a message and status 1. A stream with instructions the
// preview does not know still gives a picture of the rest, status 0, and a warning with
// their count; one of which nothing is understood, and a file named as a metafile without
// its header, are refused with status 1.
#include "preview/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/messages.hpp"
#include "driver/run.hpp"
#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/result.hpp"
#include "io/same_file.hpp"
#include "io/temporary_file.hpp"
#include "io/temporary_folder.hpp"
#include "preview/options.hpp"
#if ZMF_HAVE_CAIRO
#include "preview/cairo_writer.hpp"
#include "preview/pdf_writer.hpp"
#include "preview/second_reading.hpp"
#endif
#include "preview/statistics.hpp"
#include "preview/svg_writer.hpp"
#include "rdgl/plotter.hpp"
#include "rdgl/stream_parser.hpp"
#include "version/project_version.hpp"

namespace zmf::preview {

namespace {

// A run's io, and the failure it ends with, once it has said it.
struct Run : zmf::io::RunIo {
    explicit Run(const zmf::io::RunIo& io) : zmf::io::RunIo(io) {}
    PreviewFailure failure = PreviewFailure::none;
    std::string message;
    rdgl::PlotStatistics statistics;
    // Where many files are drawn at once, the file that the warnings are about ("'a.rd': ").
    std::string file_named;
};

void say(Run& io, zmf::io::Severity severity, const std::string& text) {
    io.messages.say(severity, text);
}

void fail(Run& io, PreviewFailure failure, const std::string& text) {
    io.failure = failure;
    io.message = text;
    io.messages.say(
        failure == PreviewFailure::usage ? zmf::io::Severity::usage : zmf::io::Severity::error,
        text);
}

std::string reason() {
    return std::strerror(errno);
}

bool open_input(const PreviewOptions& options, Run& io, zmf::io::InputFile& input) {
    switch (zmf::io::open_input_file(options.input, io.standard_input(), input)) {
        case zmf::io::InputOpening::opened:
            return true;
        case zmf::io::InputOpening::stdin_closed:
            fail(io, PreviewFailure::input,
                 "rdgl2svg: cannot open input '-': the standard input is closed\n");
            return false;
        case zmf::io::InputOpening::failed:
            break;
    }
    fail(io, PreviewFailure::input,
         "rdgl2svg: cannot open input '" + options.input + "': " + reason() + "\n");
    return false;
}

// The bytes at the start of the input, read to tell a metafile from a stream.
std::string read_start(zmf::io::ByteSource& source, std::size_t size) {
    std::string start(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = source.read(start.data() + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    start.resize(got);
    return start;
}

class QuietMessages final : public zmf::io::MessageSink {
  public:
    void say(zmf::io::Severity, std::string_view) override {}
};

// The conversion with the driver's options as a command line has them (--zmf-options).
zmf::driver::ConversionResult convert_with_words(const std::string& options,
                                                 const std::string& output, zmf::io::RunIo& run_io,
                                                 const zmf::driver::PlotRoutes& routes) {
    std::vector<std::string> words;
    std::string word;
    for (char c : options + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    std::vector<std::string_view> args{"zmf2rd", "-", output};
    args.insert(args.end(), words.begin(), words.end());
    return zmf::driver::run_conversion(args, run_io, routes);
}

// Converts the metafile (its start already read) as zmf2rd converts it with the options, into
// an unnamed temporary file that the input then becomes. The driver's message for a refused
// metafile becomes the preview's.
bool convert_metafile(const PreviewOptions& options, const std::string& start,
                      zmf::io::InputFile& input, Run& io) {
    std::string name;
    int fd = zmf::io::make_unnamed_file(zmf::io::temporary_folder(), "rdgl2svg-stream-", name);
    if (fd < 0) {
        fail(io, PreviewFailure::output,
             "rdgl2svg: cannot make a temporary file '" + name + "': " + reason() + "\n");
        return false;
    }
    // The converter's banner and comment echo are not the preview's to show.
    QuietMessages quiet;
    zmf::io::RunIo run_io(quiet);
    zmf::io::PrefixedSource metafile(start, *input.source);
    run_io.stdin_source = &metafile;
    zmf::driver::PlotRoutes routes;
    routes.output_fd = fd;
    // The stream goes to the unnamed file's descriptor; the name is the output's operand.
    zmf::driver::ConversionResult converted =
        options.zmf_settings
            ? zmf::driver::convert({"-", name, *options.zmf_settings}, run_io, routes)
            : convert_with_words(options.zmf_options, name, run_io, routes);
    if (converted.status != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        fail(io, PreviewFailure::metafile,
             "rdgl2svg: input '" + options.input + "': " + converted.message);
        return false;
    }
    input.take_over(fd);
    return true;
}

// Gives the stream to draw: the input itself, or the stream a metafile converts to. A file
// named as a metafile without the metafile's header line is damaged (or no metafile at all)
// and is refused, rather than drawn as a stream of nothing.
bool stream_of(const PreviewOptions& options, zmf::io::InputFile& input, Run& io,
               std::unique_ptr<zmf::io::PrefixedSource>& replay, std::string& start) {
    start = read_start(*input.source, zmf::driver::messages::kHeader.size() - 1);
    if (starts_as_metafile(start)) {
        return convert_metafile(options, start, input, io);
    }
    if (named_as_metafile(options.input)) {
        fail(io, PreviewFailure::metafile,
             "rdgl2svg: input '" + options.input +
                 "' is named as a metafile but does not begin with a metafile's header line: "
                 "it is damaged, or no metafile; no picture is written\n");
        return false;
    }
    replay = std::make_unique<zmf::io::PrefixedSource>(start, *input.source);
    input.source = replay.get();
    return true;
}

// Writing the picture over the stream it is drawn from would destroy the stream.
bool output_is_input(const PreviewOptions& options, const zmf::io::InputFile& input, Run& io) {
    if (options.output == "-" || !input.file ||
        !zmf::io::is_same_file(*input.file, options.output)) {
        return false;
    }
    fail(io, PreviewFailure::output,
         "rdgl2svg: output '" + options.output + "' is the input file\n");
    return true;
}

bool output_unusable(const PreviewOptions& options, Run& io) {
    if (options.output != "-" || io.stdout_sink != nullptr || !io.stdout_closed) {
        return false;
    }
    fail(io, PreviewFailure::output,
         "rdgl2svg: cannot write output '-': the standard output is closed\n");
    return true;
}

// Where the temporary files of a picture go: beside an output that is replaced, else in the
// folder that TMPDIR names, or /tmp.
std::string folder_for(const std::string& output) {
    if (!zmf::io::replaced_by_rename(output)) {
        return zmf::io::temporary_folder();
    }
    std::string folder = std::filesystem::path(output).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Where the picture's body waits until its size is known.
std::unique_ptr<BodyStore> make_body_store(const PreviewOptions& options, Run& io,
                                           TempFileStore*& temp) {
    if (options.body_in_memory) {
        return std::make_unique<MemoryStore>();
    }
    std::string folder = folder_for(options.output);
    auto store = std::make_unique<TempFileStore>(folder);
    if (!store->ok()) {
        fail(io, PreviewFailure::output,
             "rdgl2svg: cannot write output '" + options.output +
                 "': cannot make a temporary file in '" + folder +
                 "': " + std::strerror(store->error()) + "\n");
        return nullptr;
    }
    temp = store.get();
    return store;
}

// Why the picture could not be written: the body's temporary file, or the file written.
void say_not_written(const PreviewOptions& options, const TempFileStore* body,
                     const std::string& through, int error, Run& io) {
    std::string kept = zmf::io::replaced_by_rename(options.output)
                           ? "; '" + options.output + "' is unchanged"
                           : "";
    if (body != nullptr && body->failed()) {
        fail(io, PreviewFailure::output,
             "rdgl2svg: cannot write temporary file '" + body->name() +
                 "': " + std::strerror(body->error()) + kept + "\n");
        return;
    }
    std::string why = error != 0 ? std::string(": ") + std::strerror(error) : "";
    std::string via = through.empty() ? "" : " (through '" + through + "')";
    fail(io, PreviewFailure::output,
         "rdgl2svg: cannot write output '" + options.output + "'" + via + why + kept + "\n");
}

// A device, pipe or link named as the output gets the whole picture in place: the head,
// then the body from its store.
bool write_in_place(const PreviewOptions& options, SvgWriter& svg, const TempFileStore* body,
                    Run& io) {
    std::FILE* file = std::fopen(options.output.c_str(), "wb");
    if (file == nullptr) {
        say_not_written(options, nullptr, "", errno, io);
        return false;
    }
    zmf::io::FileSink out(file);
    errno = 0;
    bool written = svg.finish(out) && std::fflush(file) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        say_not_written(options, body, "", error, io);
    }
    return written;
}

// The picture for an output that is not replaced by rename (the standard output, a device,
// a pipe, a link), its body waiting in the store.
bool write_picture(const PreviewOptions& options, SvgWriter& svg, const TempFileStore* body,
                   Run& io) {
    if (options.output != "-") {
        return write_in_place(options, svg, body, io);
    }
    bool written = false;
    errno = 0;
    if (io.stdout_sink != nullptr) {
        written = svg.finish(*io.stdout_sink);
    } else {
        zmf::io::FileSink out(stdout);
        written = svg.finish(out) && std::fflush(stdout) == 0;
    }
    if (!written) {
        say_not_written(options, body, "", errno, io);
    }
    return written;
}

// A named output that is replaced gets its picture in a replacement file beside it: the body
// goes there at once, after room for the head, and the head is written last; the file then
// takes the output's name, and until then the old output stays as it was.
class PictureFile {
  public:
    // Makes the file beside output and leaves the room for the head. Returns an error number,
    // 0 on success.
    int open(const std::string& output) {
        if (int error = file_.open(output, zmf::io::mode_for_replacement(output)); error != 0) {
            return error;
        }
        if (file_.stream() == nullptr) {
            return errno;
        }
        std::string room(SvgWriter::kHeadRoom, ' ');
        errno = 0;
        if (std::fwrite(room.data(), 1, room.size(), file()) != room.size()) {
            return errno != 0 ? errno : EIO;
        }
        return 0;
    }

    std::FILE* file() { return file_.stream(); }
    // The name to give in messages: the hidden file's, where there is one.
    const std::string& through() const { return file_.through(); }

    // Writes the tail, then the head into its room, and gives the file the output's name.
    // Returns an error number, 0 on success.
    int finish(SvgWriter& svg) {
        std::string head = svg.head();
        if (head.size() != SvgWriter::kHeadRoom) {
            return EOVERFLOW;
        }
        errno = 0;
        std::FILE* f = file();
        if (std::fwrite(SvgWriter::kTail.data(), 1, SvgWriter::kTail.size(), f) !=
                SvgWriter::kTail.size() ||
            std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
            std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fflush(f) != 0) {
            return errno != 0 ? errno : EIO;
        }
        return file_.commit();
    }

  private:
    zmf::io::ReplacementFile file_;
};

// The stroke font, read once for every picture of the run; null where it cannot be read.
const rdgl::StrokeFont* stroke_font() {
    static const std::optional<rdgl::StrokeFont> font =
        rdgl::StrokeFont::load(rdgl::StrokeFont::kDefaultPath);
    return font ? &*font : nullptr;
}

// The model as the options have the plotter: its labels in the stroke font, its pens' speeds
// and pen changes timed by the pen table.
void use_labels_font(const PreviewOptions& options, rdgl::Plotter& plotter) {
    plotter.use_stroke_font(stroke_font(), !options.plain_text);
    plotter.use_pen_table(options.picture.pens);
}

// A stream of which no instruction was understood (text or bytes that are no plotter stream)
// is refused: a blank picture would say that it draws nothing, when it is no plot. An empty
// stream draws nothing, as a metafile without elements converts to nothing, and is drawn.
bool refused_as_no_stream(const PreviewOptions& options, const rdgl::PlotStatistics& stats,
                          Run& io) {
    if (stats.understood > 0 || stats.skipped == 0) {
        return false;
    }
    std::string input = options.input == "-" ? "the standard input" : "'" + options.input + "'";
    fail(io, PreviewFailure::input,
         "rdgl2svg: input " + input + " is no plotter stream: none of its " +
             std::to_string(stats.skipped) +
             " instruction(s) was understood; no picture is written\n");
    return true;
}

#if ZMF_HAVE_CAIRO
// Where a PDF or PNG goes: the standard output, the output in place (a device, a pipe, a
// link), or a replacement file that takes the output's name only once it is complete.
class PictureDestination {
  public:
    PictureDestination(const PreviewOptions& options, Run& io) : options_(options), io_(io) {}
    ~PictureDestination() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    PictureDestination(const PictureDestination&) = delete;
    PictureDestination& operator=(const PictureDestination&) = delete;

    // The sink to write the picture to; null, the failure said, where it cannot be opened.
    zmf::io::ByteSink* open() {
        if (options_.output == "-") {
            if (io_.stdout_sink != nullptr) {
                return io_.stdout_sink;
            }
            sink_ = std::make_unique<zmf::io::FileSink>(stdout);
            return sink_.get();
        }
        if (!zmf::io::replaced_by_rename(options_.output)) {
            file_ = std::fopen(options_.output.c_str(), "wb");
            if (file_ == nullptr) {
                say_not_written(options_, nullptr, "", errno, io_);
                return nullptr;
            }
            sink_ = std::make_unique<zmf::io::FileSink>(file_);
            return sink_.get();
        }
        int error =
            replacement_.open(options_.output, zmf::io::mode_for_replacement(options_.output));
        if (error == 0 && replacement_.stream() == nullptr) {
            error = errno;
        }
        if (error != 0) {
            say_not_written(options_, nullptr, replacement_.through(), error, io_);
            return nullptr;
        }
        sink_ = std::make_unique<zmf::io::FileSink>(replacement_.stream());
        return sink_.get();
    }

    // Ends the picture: written is whether it was written whole, and what went wrong where it
    // was not. Returns whether the picture is whole where it belongs; a failure is said.
    bool close(const zmf::io::Status& written) {
        std::string why = written.message();
        errno = 0;
        if (options_.output == "-") {
            if (io_.stdout_sink == nullptr && why.empty() && std::fflush(stdout) != 0) {
                why = std::strerror(errno);
            }
        } else if (file_ != nullptr) {
            int closed = std::fclose(file_);
            file_ = nullptr;
            if (closed != 0 && why.empty()) {
                why = std::strerror(errno);
            }
        } else {
            if (why.empty() && std::fflush(replacement_.stream()) != 0) {
                why = std::strerror(errno);
            }
            if (why.empty()) {
                if (int error = replacement_.commit(); error != 0) {
                    say_not_written(options_, nullptr, replacement_.through(), error, io_);
                    return false;
                }
            }
        }
        if (!why.empty()) {
            say_refused(why);
            return false;
        }
        return true;
    }

    // A picture that cannot be made or written, and the old output left as it was.
    void say_refused(const std::string& why) {
        fail(io_, PreviewFailure::output,
             "rdgl2svg: cannot write output '" + options_.output + "': " + why +
                 (zmf::io::replaced_by_rename(options_.output)
                      ? "; '" + options_.output + "' is unchanged"
                      : "") +
                 "\n");
    }

  private:
    const PreviewOptions& options_;
    Run& io_;
    std::FILE* file_ = nullptr;
    zmf::io::ReplacementFile replacement_;
    std::unique_ptr<zmf::io::FileSink> sink_;
};

// A PDF or PNG: the stream is read once for the drawing's extent, which gives the page, and
// again to draw it onto the page, so that none of it is held (a stream that can be read
// only once is copied into an unnamed temporary file as the first reading goes).
int draw_with_cairo(const PreviewOptions& options, PictureFormat format, zmf::io::InputFile& input,
                    std::size_t already_read, Run& io) {
    SecondReading reading(*input.source, input.fd, already_read);
    zmf::io::Result<zmf::io::ByteSource*> first = reading.first();
    if (!first.ok()) {
        fail(io, PreviewFailure::output, "rdgl2svg: " + first.message() + "\n");
        return zmf::io::kExitFailure;
    }
    zmf::io::ByteSource* source = first.value();
    ExtentSink extent(options.picture);
    {
        rdgl::Plotter measuring(extent);
        use_labels_font(options, measuring);
        if (!rdgl::parse_stream(*source, measuring)) {
            fail(io, PreviewFailure::input,
                 "rdgl2svg: cannot read input '" + options.input + "'\n");
            return zmf::io::kExitFailure;
        }
        if (refused_as_no_stream(options, measuring.statistics(), io)) {
            return zmf::io::kExitFailure;
        }
    }
    zmf::io::Result<zmf::io::ByteSource*> second = reading.second();
    if (!second.ok()) {
        fail(io, PreviewFailure::input,
             "rdgl2svg: input '" + options.input + "': " + second.message() + "\n");
        return zmf::io::kExitFailure;
    }
    source = second.value();
    RenderOptions render = options.render;
    render.title = !render.title.empty() ? render.title
                                         : std::filesystem::path(options.input).filename().string();
    render.creator = "rdgl2svg (zmf2rd) " + std::string(zmf::kProjectVersion);
    PictureDestination destination(options, io);
    if (zmf::io::Status made =
            picture_can_be_made(options.picture, format, render, extent.extent());
        !made.ok()) {
        destination.say_refused(made.message());
        return zmf::io::kExitFailure;
    }
    zmf::io::ByteSink* out = destination.open();
    if (out == nullptr) {
        return zmf::io::kExitFailure;
    }
    // A PDF is written by our own writer as it is drawn; a PNG is cairo's image.
    auto draw = [&](rdgl::DrawingSink& picture) {
        rdgl::Plotter plotter(picture);
        use_labels_font(options, plotter);
        if (!rdgl::parse_stream(*source, plotter)) {
            fail(io, PreviewFailure::input,
                 "rdgl2svg: cannot read input '" + options.input + "'\n");
            return false;
        }
        io.statistics = plotter.statistics();
        return true;
    };
    std::unique_ptr<PageWriter> picture;
    if (format == PictureFormat::pdf) {
        picture = std::make_unique<PdfWriter>(options.picture);
    } else {
        picture = std::make_unique<CairoWriter>(options.picture);
    }
    picture->begin(render, extent.extent(), *out);
    if (!draw(*picture)) {
        return zmf::io::kExitFailure;
    }
    if (!destination.close(picture->finish())) {
        return zmf::io::kExitFailure;
    }
    return 0;
}
#endif

void report(const PreviewOptions& options, const rdgl::PlotStatistics& stats, Run& io) {
    if (options.stats) {
        say(io, zmf::io::Severity::info, format_statistics(stats, options.picture.pens));
    }
#if ZMF_HAVE_CAIRO
    if (options.stats && stats.two_byte_characters > 0) {
        const std::optional<std::string>& family = japanese_font_family();
        say(io, zmf::io::Severity::info,
            family ? "  two-byte labels: the font '" + *family +
                         "' in a PDF or PNG (an SVG's viewer sets them in its own)\n"
                   : std::string("  two-byte labels: boxes of their cells in a PDF or PNG (no "
                                 "font for Japanese found; install fonts-ipafont-gothic or "
                                 "fonts-noto-cjk)\n"));
    }
#endif
    if (options.stats && stats.labels > 0) {
        std::string font = rdgl::StrokeFont::kDefaultPath;
        say(io, zmf::io::Severity::info,
            stroke_font() == nullptr
                ? "  one-byte labels: no stroke font ('" + font +
                      "' cannot be read; install hershey-fonts-data): drawn as text, not timed\n"
                : std::string("  one-byte labels: the stroke font '") + font + "', timed" +
                      (options.plain_text ? "; drawn as text\n" : "\n"));
    }
    if (stats.incomplete_labels > 0) {
        say(io, zmf::io::Severity::warning,
            "rdgl2svg: warning: " + io.file_named + std::to_string(stats.incomplete_labels) +
                " label(s) without ETX at the end of the input\n");
    }
    if (stats.skipped > 0) {
        say(io, zmf::io::Severity::warning,
            "rdgl2svg: warning: " + io.file_named + std::to_string(stats.skipped) +
                " instruction(s) not understood and skipped\n");
    }
}

int run_one(const PreviewOptions& options, Run& io);

// A line on the terminal that says which file is being drawn, cleared before any other
// message, so that the messages stand on lines of their own.
class ProgressLine final : public zmf::io::MessageSink {
  public:
    explicit ProgressLine(zmf::io::MessageSink& out) : out_(out) {}
    void show(const std::string& text) {
        out_.say(zmf::io::Severity::progress, "\r" + text + "\x1b[K");
        shown_ = true;
    }
    void clear() {
        if (shown_) {
            out_.say(zmf::io::Severity::progress, "\r\x1b[K");
            shown_ = false;
        }
    }
    void say(zmf::io::Severity severity, std::string_view text) override {
        clear();
        out_.say(severity, text);
    }

  private:
    zmf::io::MessageSink& out_;
    bool shown_ = false;
};

const char* extension_of(PictureFormat format) {
    switch (format) {
        case PictureFormat::pdf:
            return ".pdf";
        case PictureFormat::png:
            return ".png";
        case PictureFormat::svg:
            break;
    }
    return ".svg";
}

// Many inputs, each picture into the output folder as NAME.svg (.pdf, .png): a failed file
// is said and named, and the others go on; the status is 1 where any failed. Two inputs of
// one name would write one picture: the second is refused, so that no picture is lost.
int run_batch(const PreviewOptions& options, Run& io) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.output_dir, ec)) {
        fail(io, PreviewFailure::output,
             "rdgl2svg: cannot write into '" + options.output_dir + "': no such folder\n");
        return zmf::io::kExitFailure;
    }
    std::string extension = extension_of(options.format.value_or(PictureFormat::svg));
    bool on_terminal = isatty(2) == 1 && options.inputs.size() > 1;
    ProgressLine progress(io.messages);
    std::vector<std::string> failed;
    std::vector<std::string> outputs;
    std::size_t done = 0;
    for (const std::string& input : options.inputs) {
        ++done;
        if (on_terminal) {
            progress.show("rdgl2svg: " + std::to_string(done) + " of " +
                          std::to_string(options.inputs.size()) + ": " + input);
        }
        PreviewOptions one = options;
        one.output_dir.clear();
        one.inputs.clear();
        one.input = input;
        one.format = options.format.value_or(PictureFormat::svg);
        one.output =
            (std::filesystem::path(options.output_dir) / std::filesystem::path(input).stem())
                .string() +
            extension;
        if (std::find(outputs.begin(), outputs.end(), one.output) != outputs.end()) {
            progress.say(zmf::io::Severity::error, "rdgl2svg: '" + input + "': its picture '" +
                                                       one.output +
                                                       "' is an earlier input's; left out\n");
            failed.push_back(input);
            continue;
        }
        outputs.push_back(one.output);
        if (options.stats) {
            progress.say(zmf::io::Severity::info, input + ":\n");
        }
        Run file(zmf::io::RunIo(io, progress));
        file.file_named = "'" + input + "': ";
        if (run_one(one, file) != 0) {
            failed.push_back(input);
        }
    }
    progress.clear();
    if (failed.empty()) {
        return 0;
    }
    std::string names;
    for (const std::string& name : failed) {
        names += (names.empty() ? "'" : ", '") + name + "'";
    }
    fail(io, PreviewFailure::input,
         "rdgl2svg: " + std::to_string(failed.size()) + " of " +
             std::to_string(options.inputs.size()) + " files failed: " + names + "\n");
    return zmf::io::kExitFailure;
}

int run_stages(const std::vector<std::string_view>& args, Run& io) {
    PreviewOptions options;
    if (zmf::io::Status parsed = parse_options(args, options); !parsed.ok()) {
        fail(io, PreviewFailure::usage, parsed.message());
        io.messages.say(zmf::io::Severity::usage, kUsageLine);
        return zmf::io::kExitUsage;
    }
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : zmf::version_text("rdgl2svg");
        bool written = false;
        if (io.stdout_sink != nullptr) {
            written = io.stdout_sink->write(text);
        } else {
            written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                      std::fflush(stdout) == 0;
        }
        if (!written) {
            fail(io, PreviewFailure::output, "rdgl2svg: cannot write to the standard output\n");
            return zmf::io::kExitFailure;
        }
        return 0;
    }

    if (!options.output_dir.empty()) {
        return run_batch(options, io);
    }
    return run_one(options, io);
}

// One input, one picture.
int run_one(const PreviewOptions& options, Run& io) {
    zmf::io::InputFile input;
    if (output_unusable(options, io) || !open_input(options, io, input) ||
        output_is_input(options, input, io)) {
        return zmf::io::kExitFailure;
    }

    std::unique_ptr<zmf::io::PrefixedSource> replay;
    std::string start;
    if (!stream_of(options, input, io, replay, start)) {
        return zmf::io::kExitFailure;
    }

    PictureFormat format =
        options.format.value_or(format_of_name(options.output).value_or(PictureFormat::svg));
    if (format != PictureFormat::svg) {
#if ZMF_HAVE_CAIRO
        int status = draw_with_cairo(options, format, input, replay ? start.size() : 0, io);
        if (status == 0) {
            report(options, io.statistics, io);
        }
        return status;
#else
        fail(io, PreviewFailure::usage,
             "rdgl2svg: this build writes SVG only (it was built without cairo)\n");
        return zmf::io::kExitFailure;
#endif
    }

    // A named output that is replaced is written once, straight into its new file; any
    // other output (the standard output, a device, a pipe, a link) gets the head first, so
    // its body waits in a temporary file until the drawing's extent is known.
    bool written_once = options.output != "-" && zmf::io::replaced_by_rename(options.output);
    PictureFile picture;
    std::unique_ptr<PictureFileStore> picture_store;
    TempFileStore* temp = nullptr;
    std::unique_ptr<BodyStore> waiting_body;
    if (written_once) {
        if (int failure = picture.open(options.output); failure != 0) {
            say_not_written(options, nullptr, picture.through(), failure, io);
            return zmf::io::kExitFailure;
        }
        picture_store = std::make_unique<PictureFileStore>(picture.file());
    } else if (!(waiting_body = make_body_store(options, io, temp))) {
        return zmf::io::kExitFailure;
    }
    BodyStore& body = written_once ? static_cast<BodyStore&>(*picture_store) : *waiting_body;
    SvgWriter svg(options.picture, body);
    rdgl::Plotter plotter(svg);
    use_labels_font(options, plotter);
    if (!rdgl::parse_stream(*input.source, plotter)) {
        fail(io, PreviewFailure::input, "rdgl2svg: cannot read input '" + options.input + "'\n");
        return zmf::io::kExitFailure;
    }
    if (refused_as_no_stream(options, plotter.statistics(), io)) {
        return zmf::io::kExitFailure;
    }

    if (written_once) {
        int failure = svg.end_body() ? picture.finish(svg) : picture_store->error();
        if (failure != 0) {
            say_not_written(options, nullptr, picture.through(), failure, io);
            return zmf::io::kExitFailure;
        }
    } else if (!write_picture(options, svg, temp, io)) {
        return zmf::io::kExitFailure;
    }
    io.statistics = plotter.statistics();
    report(options, io.statistics, io);
    return 0;
}

}  // namespace

bool starts_as_metafile(std::string_view start) {
    std::string_view header = zmf::driver::messages::kHeader;
    header.remove_suffix(1);  // the line end, LF or CR LF
    return start.substr(0, header.size()) == header;
}

bool named_as_metafile(std::string_view name) {
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".zmf";
}

void release_font_caches() {
#if ZMF_HAVE_CAIRO
    release_cairo_font_caches();
#endif
}

PreviewResult draw_preview(const PreviewOptions& options, zmf::io::RunIo& io) {
    Run run(io);
    int status = options.output_dir.empty() ? run_one(options, run) : run_batch(options, run);
    return {status, run.failure, run.message, run.statistics};
}

PreviewResult run_preview(const std::vector<std::string_view>& args, zmf::io::RunIo& io) {
    Run run(io);
    int status = run_stages(args, run);
    return {status, run.failure, run.message, run.statistics};
}

}  // namespace zmf::preview
