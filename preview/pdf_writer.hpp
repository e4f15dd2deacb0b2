// The PDF picture of a plot, written by us as it is drawn: one page whose content stream holds
// every stroke, travel and label as paths, deflated as it goes, so that the picture takes the
// same little memory at any stream size. The same model as the other formats draws it (the
// frame, pens, widths, dashes, and the paths joined as in the SVG); labels set in a font are
// their glyphs' outlines, which cairo gives, filled.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_sink.hpp"
#include "preview/path_writer.hpp"
#include "preview/picture_frame.hpp"
#include "rdgl/plotter.hpp"

struct _cairo;
struct _cairo_surface;

namespace zmf::preview {

class PdfWriter : public PageWriter {
  public:
    explicit PdfWriter(const PictureOptions& options);
    ~PdfWriter() override;
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // The page is written to out as it is drawn, titled with render.title, its creator
    // render.creator.
    void begin(const RenderOptions& render, const Extent& extent, zmf::io::ByteSink& out) override;

    void character(int pen, rdgl::Point at, const std::string& utf8, double width, double height,
                   double direction_deg, double slant) override;

    zmf::io::Status finish() override;

  private:
    void begin_path(int key, rdgl::Point from) override;
    void move_to(rdgl::Point from) override;
    void line_to(rdgl::Point to) override;
    void end_path(int key) override;
    void set_style(int key);
    void set_colour(const std::string& colour, bool fill);
    // The content stream's text, deflated once a block of it is full (or at the end).
    void content(std::string_view text);
    void deflate_content(int flush);
    // The file's own bytes, counted for the cross-reference table.
    void file(std::string_view bytes);
    void begin_object(int number);
    void number(double v);
    void point(rdgl::Point p);

    std::string title_;
    std::string creator_;
    zmf::io::ByteSink* out_ = nullptr;
    bool failed_ = false;
    std::string error_;
    uint64_t written_ = 0;
    std::vector<uint64_t> offsets_;
    std::string pending_;
    std::vector<unsigned char> deflated_;
    z_stream zlib_{};
    bool zlib_open_ = false;
    uint64_t content_length_ = 0;
    int style_ = -2;  // the key whose style the content has set; none yet
    std::string stroke_colour_;
    std::string fill_colour_;
    double line_width_ = -1;
    // Where labels set in a font get their outlines.
    _cairo_surface* scratch_surface_ = nullptr;
    _cairo* scratch_ = nullptr;
};

}  // namespace zmf::preview
