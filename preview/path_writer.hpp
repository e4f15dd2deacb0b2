// What every picture writer shares: strokes, and pen-up travel where the picture shows it,
// arrive as segments of a path's style (a pen with its line type, or the travel), joined into
// paths alike in every format by one PathRun. A format says only how a path begins, moves,
// goes on and ends.
#pragma once

#include <string>

#include "io/byte_sink.hpp"
#include "io/status.hpp"
#include "preview/picture_frame.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::preview {

class PathWriter : public rdgl::DrawingSink {
  public:
    explicit PathWriter(const PictureOptions& options) : options_(options) {}

    void stroke(int pen, int line_type, rdgl::Point from, rdgl::Point to) final;
    void travel(rdgl::Point from, rdgl::Point to) final;

  protected:
    // A segment of the style key (stroke_key or kTravelKey): the open path goes on with it, or
    // moves to its start, or is ended and a new one begun there.
    virtual void segment(int key, rdgl::Point from, rdgl::Point to);
    // Ends the open path, if one is open (before a label, and at the end of the picture).
    void close_path();

    // The format's part. A path of the style key begins at from (the path open before it is
    // ended first); the open path moves to from, or goes on with a line to to; the open path,
    // of the style key, ends.
    virtual void begin_path(int key, rdgl::Point from) = 0;
    virtual void move_to(rdgl::Point from) = 0;
    virtual void line_to(rdgl::Point to) = 0;
    virtual void end_path(int key) = 0;

    const PictureOptions& options_;
    PathRun path_;
};

// A picture drawn straight onto its page, whose size the drawing's extent gave before (the
// PDF and the PNG): begun for that extent, written to out as it is drawn, and ended.
class PageWriter : public PathWriter {
  public:
    using PathWriter::PathWriter;

    // Makes the page for the drawing's extent; render says what the format takes besides
    // the picture (a PNG's resolution, a PDF's title). For a PNG, picture_can_be_made first.
    virtual void begin(const RenderOptions& render, const Extent& extent,
                       zmf::io::ByteSink& out) = 0;
    // Ends the picture and writes what is left of it; a failure says why it could not.
    virtual zmf::io::Status finish() = 0;
};

}  // namespace zmf::preview
