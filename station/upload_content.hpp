// What an upload holds, looked at before it becomes a job, and whether a stream draws
// anything at all: nothing (an empty file), a metafile, an SVG drawing, a plotter stream, or a
// stream that never puts a pen on the paper, which no plot would make anything of.
#pragma once

#include <string>
#include <string_view>

namespace zmf::station {

enum class UploadContent { empty, metafile, svg, stream, draws_nothing };

// The upload in the file at path, named name by its sender. A file that begins with the
// metafile's header, or is named as a metafile (NAME.zmf) without it (a damaged one, which the
// converter then names), is a metafile; one named NAME.svg, or with an <svg element in its
// first 4 KB, is an SVG drawing; a file of which nothing is understood is left a stream, for
// the preview to say so.
UploadContent upload_content(const std::string& path, std::string_view name);

// Whether the stream at path may draw: it lowers a pen (PD), writes a label, or holds an
// instruction this reader does not know, whose effect it cannot tell. Read only up to the
// first of these. A stream that cannot be read may draw: its plot says what is wrong.
bool stream_may_draw(const std::string& path);

// Why such a stream is refused.
inline constexpr std::string_view kDrawsNothing =
    "the plot draws nothing: it never puts a pen down and writes no label";

}  // namespace zmf::station
