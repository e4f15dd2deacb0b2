// The SVG picture of a plot: strokes per pen, pen-up travel if asked, and labels, in
// plotter units with the y axis up as on the plotter, sized in millimetres.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_sink.hpp"
#include "preview/path_writer.hpp"
#include "preview/picture_frame.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::preview {

// The picture's body is written before its size is known: it is kept here and copied behind
// the header at the end.
class BodyStore {
  public:
    virtual ~BodyStore() = default;
    virtual bool append(std::string_view bytes) = 0;
    virtual bool copy_to(zmf::io::ByteSink& out) = 0;
};

// A temporary file, so that a picture of any size takes no memory. It is made in the folder
// given (the output's own, so that a full disk elsewhere cannot fail the picture) and removed
// from the folder at once; the name is kept for messages. A failed read or write keeps its
// error number.
class TempFileStore : public BodyStore {
  public:
    explicit TempFileStore(const std::string& folder);
    ~TempFileStore() override;
    TempFileStore(const TempFileStore&) = delete;
    TempFileStore& operator=(const TempFileStore&) = delete;
    bool ok() const { return file_ != nullptr; }
    bool append(std::string_view bytes) override;
    bool copy_to(zmf::io::ByteSink& out) override;
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    const std::string& name() const { return name_; }

  private:
    std::FILE* file_ = nullptr;
    std::string name_;
    int error_ = 0;
};

// The picture's own file: the body goes straight into it, after room left for the head,
// which is written there once the body is done. The file stays the caller's. A failed write
// keeps its error number.
class PictureFileStore : public BodyStore {
  public:
    explicit PictureFileStore(std::FILE* file) : file_(file) {}
    bool append(std::string_view bytes) override;
    bool copy_to(zmf::io::ByteSink&) override { return false; }
    int error() const { return error_; }

  private:
    std::FILE* file_;
    int error_ = 0;
};

class MemoryStore : public BodyStore {
  public:
    bool append(std::string_view bytes) override {
        text_.append(bytes);
        return true;
    }
    bool copy_to(zmf::io::ByteSink& out) override { return out.write(text_); }

  private:
    std::string text_;
};

class SvgWriter : public PathWriter {
  public:
    SvgWriter(const PictureOptions& options, BodyStore& body);

    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override;

    // The room a picture's own file leaves for the head before the body: enough for the
    // longest head, whatever its numbers.
    static constexpr std::size_t kHeadRoom = 1024;
    static constexpr std::string_view kTail = "</g>\n</svg>\n";

    // Writes the whole picture to out: the head, the body kept in the store, the tail.
    // Returns false when a write failed.
    bool finish(zmf::io::ByteSink& out);
    // Ends the body: what is gathered goes to the store. Returns false when a write failed.
    bool end_body();
    // The head, with the view box of the drawing, padded with blanks to kHeadRoom bytes, so
    // that a picture is the same whether its head went before or after its body.
    std::string head() const;

  private:
    const PenStyle& style(int pen) const;
    std::string path_attributes(int key) const;
    void begin_path(int key, rdgl::Point from) override;
    void move_to(rdgl::Point from) override;
    void line_to(rdgl::Point to) override;
    void end_path(int key) override;
    void include(rdgl::Point p);
    void put(std::string_view s);
    void put_number(double v);
    void put_separated(std::string_view number);
    void put_point(char absolute, char relative, rdgl::Point p);
    void flush_body();

    BodyStore& body_;
    // The body gathered before it goes to the store: kBufferSize bytes, and room behind them
    // for one point written in place.
    static constexpr std::size_t kBufferSize = 1 << 16;
    static constexpr std::size_t kPointRoom = 64;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize + kPointRoom);
    std::size_t used_ = 0;
    bool failed_ = false;
    // Where the path data stands as written, in hundredths of a plotter unit (y as in SVG),
    // so that each relative step is exact in decimal and the steps add up to the absolute
    // position; unknown after a point too large for it. The command the next bare pair of
    // numbers continues: a relative line (after "l" or "m"), or none yet.
    long long written_x_ = 0;
    long long written_y_ = 0;
    bool written_known_ = false;
    bool relative_line_ = false;
    Extent extent_;
};

}  // namespace zmf::preview
