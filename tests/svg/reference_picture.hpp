// What a converted drawing is measured against: librsvg's own picture of the document, every
// stroke drawn at the pen's width with round ends, every fill outlined at that width too, and
// what a pen leaves out by design left out there as well (the paper's white, pictures, masks,
// see-through). The converted stream's preview, without smoothing, is compared with it pixel
// by pixel.
#pragma once

#include <filesystem>
#include <string>

#include "tests/helpers/svg_reading.hpp"

namespace zmf::test {

enum class ReferenceParts {
    all,    // strokes at the pen's width, fills with their outlines
    fills,  // the fills alone, without outlines
};

// cairo's subset of a document (rsvg-convert -f svg) made into the reference's SVG.
std::string reference_svg(const std::string& subset, double pen_width_mm, ReferenceParts parts);

struct Coverage {
    long reference = 0;  // inked pixels of the reference
    long drawn = 0;      // of the preview
    long covered =
        0;            // of both, and of the reference's fills within a spacing of the preview's ink
    long either = 0;  // of either
    double share() const {
        return either > 0 ? static_cast<double>(covered) / static_cast<double>(either) : 1;
    }
};

// How much of the reference the preview covers, as intersection over union: a pixel is
// inked in the reference where it is at least half opaque, in the preview where it is
// opaque at all; a pixel of a fill counts as covered where the preview's ink lies within
// `spacing_px` of it (the hatching's lines are that far apart).
Coverage coverage(const Image& preview, const Image& reference, const Image& fills,
                  double spacing_px);

// Everything for one document: its subset and the references (rsvg-convert, at its size and
// dpi), the stream (svg2rd, on a page of the document's size), the preview (rdgl2svg without
// smoothing, the same size) and the coverage. With why, where a step fails.
struct Measured {
    Coverage coverage;
    std::string why;
    std::filesystem::path stream;
};
Measured measure_document(const std::filesystem::path& document, const std::filesystem::path& dir,
                          int dpi);

}  // namespace zmf::test
