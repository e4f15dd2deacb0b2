// Strokes and travel joined into paths, for every picture writer.
#include "preview/path_writer.hpp"

#include <optional>

namespace zmf::preview {

// Turns single segments into the format's begin, move, line and end calls: stroke and travel both
// pass through segment, which asks path_ how each one joins the open path.
void PathWriter::stroke(int pen, int line_type, rdgl::Point from, rdgl::Point to) {
    segment(stroke_key(pen, line_type), from, to);
}

void PathWriter::travel(rdgl::Point from, rdgl::Point to) {
    if (options_.show_travel) {
        segment(kTravelKey, from, to);
    }
}

void PathWriter::segment(int key, rdgl::Point from, rdgl::Point to) {
    // Taken before add, which can replace the key: end_path needs the old path's.
    std::optional<int> open = path_.key();
    switch (path_.add(key, from, to)) {
        case PathRun::Start::new_path:
            if (open) {
                end_path(*open);
            }
            begin_path(key, from);
            break;
        case PathRun::Start::move:
            move_to(from);
            break;
        case PathRun::Start::line:
            break;
    }
    // Beginning and moving only reach from, so each case still needs this line.
    line_to(to);
}

void PathWriter::close_path() {
    if (path_.key()) {
        end_path(*path_.key());
        path_.close();
    }
}

}  // namespace zmf::preview
