// The drawing that librsvg gives through cairo's SVG surface, read with expat: a small fixed
// subset of SVG (<svg>, <defs>, <g>, <path> with M, L, C and Z, <rect>, <use>, <image>,
// <clipPath>, <mask>, <pattern>, gradients with their stops, styles inline, one matrix() per
// element). Each path comes out as a shape: its path data, the transform to plotter units,
// its fill and stroke colours, its dashes and the clip paths around it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.hpp"
#include "svg/clipping.hpp"
#include "svg/colours.hpp"
#include "svg/dashes.hpp"
#include "svg/geometry.hpp"

namespace zmf::svg {

// One path of a clip path, with the transform from its units to the plotter's.
struct ClipItem {
    std::string path_data;
    Matrix transform;
    FillRule rule = FillRule::nonzero;
};

// A clip path as it was drawn at one place: what lies inside all of its items' union.
struct Clip {
    std::vector<ClipItem> items;
    // Each clip as drawn has its own number, so that what is worked out from it can be kept.
    long serial = 0;
};

struct Shape {
    std::string_view path_data;
    // From the path's units to plotter units.
    Matrix transform;
    std::optional<Rgb> fill;
    FillRule fill_rule = FillRule::nonzero;
    std::optional<Rgb> stroke;
    // The stroke's dashes, in the path's units, where draws_dashes(dashes).
    DashPattern dashes;
    // Round or square ends: a stroke of no length is a dot.
    bool dots = false;
    // The clip paths around the shape, outermost first; it is drawn only inside all.
    std::span<const Clip* const> clips;
};

class ShapeSink {
  public:
    virtual ~ShapeSink() = default;
    // A failure stops the reading with it.
    virtual zmf::io::Status shape(const Shape& shape) = 0;
    // The drawing's end, once all of it is read: a failure is the reading's.
    virtual zmf::io::Status end() { return {}; }
};

// What the drawing has that a pen does not draw.
struct LeftOut {
    long pictures = 0;  // <image>s, and what librsvg could draw only as a picture
    long masks = 0;     // masks other than a plain opacity, drawn as if there were none
};

class SubsetReader {
  public:
    // to_plotter takes the drawing's units (cairo's, the surface's) to plotter units.
    SubsetReader(ShapeSink& sink, const Matrix& to_plotter);
    ~SubsetReader();
    SubsetReader(const SubsetReader&) = delete;
    SubsetReader& operator=(const SubsetReader&) = delete;

    // Reads the next bytes of the drawing; last at its end. A failure (bytes that are not
    // the subset, a failure of the sink) ends the reading: every later call gives it again.
    zmf::io::Status feed(std::string_view bytes, bool last);

    const LeftOut& left_out() const;

    // How deep elements may nest, and how many <use>s may be followed in all.
    static constexpr int kDeepest = 256;
    static constexpr long kMostUses = 1'000'000;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zmf::svg
