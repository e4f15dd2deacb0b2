// Looking at an upload: its kind, and whether a stream draws anything.
#include "station/upload_content.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/messages.hpp"
#include "io/byte_source.hpp"
#include "preview/run.hpp"
#include "rdgl/stream_parser.hpp"

namespace zmf::station {

namespace {

// What a stream's instructions show of it, as far as it was read.
class DrawingSeen final : public rdgl::InstructionHandler {
  public:
    bool may_draw = false;  // a pen lowered, a circle, a label, or an instruction not known
    long understood = 0;
    long skipped_text = 0;

    void initialise() override { ++understood; }
    void absolute() override { ++understood; }
    void relative() override { ++understood; }
    void speed(double) override { ++understood; }
    void select_pen(std::optional<int>) override { ++understood; }
    void line_type(int) override { ++understood; }
    void pen(bool down) override {
        ++understood;
        may_draw = may_draw || down;
    }
    void point(double, double) override { ++understood; }
    void arc(double, double, double, double) override { ++understood; }
    void relative_arc(double, double, double, double) override { ++understood; }
    void circle(double, double) override {
        ++understood;
        may_draw = true;  // whatever the pen's state, CI draws
    }
    void direction(double, double) override { ++understood; }
    void slant(double) override { ++understood; }
    void size(double, double) override { ++understood; }
    void label_char(LabelChar) override { may_draw = true; }
    void label_end(bool) override { ++understood; }
    void skipped() override { ++skipped_text; }
    void unknown(std::string_view) override { may_draw = true; }
};

// A file's bytes until the reader has seen enough: then it ends, as if the file did.
class ReadUntilSeen final : public zmf::io::ByteSource {
  public:
    ReadUntilSeen(int fd, const DrawingSeen& seen) : file_(fd), seen_(seen) {}
    ssize_t read(char* data, std::size_t size) override {
        return seen_.may_draw ? 0 : file_.read(data, size);
    }

  private:
    zmf::io::FdSource file_;
    const DrawingSeen& seen_;
};

bool begins_as_metafile(int fd) {
    std::string start(zmf::driver::messages::kHeader.size(), '\0');
    ssize_t got = pread(fd, start.data(), start.size(), 0);
    start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return preview::starts_as_metafile(start);
}

}  // namespace

bool stream_may_draw(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    DrawingSeen seen;
    ReadUntilSeen source(fd, seen);
    bool read = rdgl::parse_stream(source, seen);
    close(fd);
    // Bytes of which nothing is understood are no stream at all, which the preview says.
    bool no_stream = seen.understood == 0 && seen.skipped_text > 0;
    return !read || seen.may_draw || no_stream;
}

namespace {

// NAME.svg in any case, or "<svg" in the first 4 KB: an SVG drawing, for librsvg to read.
bool looks_like_svg(int fd, std::string_view name) {
    std::string_view suffix = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    bool named = suffix.size() == 4 && suffix[0] == '.' && (suffix[1] | 0x20) == 's' &&
                 (suffix[2] | 0x20) == 'v' && (suffix[3] | 0x20) == 'g';
    if (named) {
        return true;
    }
    char start[4096];
    ssize_t n = pread(fd, start, sizeof start, 0);
    return n > 0 && std::string_view(start, static_cast<std::size_t>(n)).find("<svg") !=
                        std::string_view::npos;
}

}  // namespace

UploadContent upload_content(const std::string& path, std::string_view name) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return UploadContent::stream;  // its conversion says what is wrong
    }
    struct stat status {};
    bool empty = fstat(fd, &status) == 0 && status.st_size == 0;
    bool metafile = !empty && (begins_as_metafile(fd) || preview::named_as_metafile(name));
    bool svg = !empty && !metafile && looks_like_svg(fd, name);
    close(fd);
    if (empty) {
        return UploadContent::empty;
    }
    if (metafile) {
        return UploadContent::metafile;
    }
    if (svg) {
        return UploadContent::svg;
    }
    return stream_may_draw(path) ? UploadContent::stream : UploadContent::draws_nothing;
}

}  // namespace zmf::station
