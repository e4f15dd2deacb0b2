// Regions, clipping and hatching through Clipper's integer polygons: plotter units times
// kScale, so that a sixteenth of a unit is kept.
#include "svg/clipping.hpp"

#include <algorithm>
#include <cmath>

namespace zmf::svg {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Holds areas as sets of integer outlines, combines them, and cuts lines and hatching to them.
// Coordinates are scaled and rounded on the way into Clipper and scaled back on the way out, while
// a region's bounds stay in plotter units. A region made from outlines is first resolved by a
// union, so the later operations can use the nonzero rule whatever rule the drawing had. A region
// that covers everything has no outlines, just a flag, so it is handled before any work on paths.
// Clipping and hatching append to the caller's list and leave what it holds.
constexpr double kScale = 16;
// Beyond this (in plotter units) a coordinate is held at it: 25,000 km, far past any paper,
// and within Clipper's range once scaled.
constexpr double kFarthest = 1e12;

IntPoint to_int(Vec p) {
    auto one = [](double v) {
        // NaN and infinities become 0, since llround has no defined result for them. Rounding goes
        // to the nearest sixteenth: 1.03 becomes 16 and comes back as 1.0.
        v = std::isfinite(v) ? std::clamp(v, -kFarthest, kFarthest) : 0;
        return static_cast<cInt>(std::llround(v * kScale));
    };
    return {one(p.x), one(p.y)};
}

Vec to_vec(const IntPoint& p) {
    return {static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale};
}

Path to_path(const Polyline& line) {
    Path path;
    path.reserve(line.points.size() + 1);
    for (Vec p : line.points) {
        path.push_back(to_int(p));
    }
    return path;
}

ClipperLib::PolyFillType fill_type(FillRule rule) {
    return rule == FillRule::nonzero ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
}

}  // namespace

Region Region::everywhere() {
    Region r;
    r.everywhere_ = true;
    r.rectangle_ = true;
    // Set by hand, because find_bounds would see no paths and leave an empty box.
    r.bounds_ = {-kFarthest, -kFarthest, kFarthest, kFarthest};
    return r;
}

Region Region::rectangle(const Box& box) {
    Region r;
    if (!box.empty()) {
        r.paths_.push_back({to_int({box.min_x, box.min_y}), to_int({box.max_x, box.min_y}),
                            to_int({box.max_x, box.max_y}), to_int({box.min_x, box.max_y})});
        // Marks that the bounds describe the whole shape, which lets intersected work on boxes
        // alone.
        r.rectangle_ = true;
    }
    r.find_bounds();
    return r;
}

Region Region::inside(const std::vector<Polyline>& outline, FillRule rule) {
    Paths subject;
    subject.reserve(outline.size());
    for (const Polyline& line : outline) {
        // Fewer than three points enclose no area. The others are taken as closed whatever their
        // own flag says.
        if (line.points.size() >= 3) {
            subject.push_back(to_path(line));
        }
    }
    Region r;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    // The fill rule is spent here. Two nested squares drawn the same way round give one outline
    // under nonzero, but an outer outline and a hole under even-odd.
    clipper.Execute(ClipperLib::ctUnion, r.paths_, fill_type(rule), fill_type(rule));
    r.find_bounds();
    return r;
}

Region Region::intersected(const Region& other) const {
    if (everywhere_) {
        return other;
    }
    if (other.everywhere_) {
        return *this;
    }
    Region r;
    if (!bounds_.empty() && !other.bounds_.empty()) {
        // Two rectangles meet in a rectangle, so the sweep is spared and the result keeps its mark
        // for the next intersection. Spans 0 to 10 and 4 to 20 give 4 to 10.
        if (rectangle_ && other.rectangle_) {
            Box box{std::fmax(bounds_.min_x, other.bounds_.min_x),
                    std::fmax(bounds_.min_y, other.bounds_.min_y),
                    std::fmin(bounds_.max_x, other.bounds_.max_x),
                    std::fmin(bounds_.max_y, other.bounds_.max_y)};
            return box.empty() ? r : rectangle(box);
        }
        ClipperLib::Clipper clipper;
        clipper.AddPaths(paths_, ClipperLib::ptSubject, true);
        clipper.AddPaths(other.paths_, ClipperLib::ptClip, true);
        clipper.Execute(ClipperLib::ctIntersection, r.paths_, ClipperLib::pftNonZero,
                        ClipperLib::pftNonZero);
    }
    r.find_bounds();
    return r;
}

Region Region::united(const Region& other) const {
    // An empty or boundless side settles the answer without Clipper. A computed union is not
    // marked as a rectangle, even if it happens to be one.
    if (everywhere_ || other.empty()) {
        return *this;
    }
    if (other.everywhere_ || empty()) {
        return other;
    }
    Region r;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths_, ClipperLib::ptSubject, true);
    clipper.AddPaths(other.paths_, ClipperLib::ptClip, true);
    clipper.Execute(ClipperLib::ctUnion, r.paths_, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    r.find_bounds();
    return r;
}

// Must run after the paths change: clip_lines skips lines, and intersected skips whole regions, by
// these bounds.
void Region::find_bounds() {
    bounds_ = Box{};
    for (const Path& path : paths_) {
        for (const IntPoint& p : path) {
            bounds_.include(to_vec(p));
        }
    }
}

bool Region::contains(Vec p) const {
    if (everywhere_) {
        return true;
    }
    IntPoint at = to_int(p);
    int inside = 0;
    for (const Path& path : paths_) {
        // Clipper answers 1 inside, 0 outside and -1 on the edge, and a point on an edge counts as
        // contained, a hole's edge included.
        int where = ClipperLib::PointInPolygon(at, path);
        if (where == -1) {
            return true;
        }
        inside += where;
    }
    // Holes are outlines of their own, so parity decides: a point in a hole lies within 2 outlines
    // and is out, one in the solid part lies within 1 and is in.
    return inside % 2 == 1;
}

// A region that covers everything has no paths and so yields no outlines.
std::vector<Polyline> Region::outlines() const {
    std::vector<Polyline> lines;
    for (const Path& path : paths_) {
        Polyline line;
        line.closed = true;
        for (const IntPoint& p : path) {
            line.points.push_back(to_vec(p));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// Clips a batch of open paths against the region.
void clip_batch(const Paths& subject, const Region& region, std::vector<Polyline>& out) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, false);
    clipper.AddPaths(region.paths(), ClipperLib::ptClip, true);
    // Clipper gives open paths back through a PolyTree; it refuses them when asked for plain
    // Paths.
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero,
                    ClipperLib::pftNonZero);
    Paths parts;
    ClipperLib::OpenPathsFromPolyTree(tree, parts);
    for (const Path& part : parts) {
        Polyline line;
        line.points.reserve(part.size());
        for (const IntPoint& p : part) {
            line.points.push_back(to_vec(p));
        }
        out.push_back(std::move(line));
    }
}

// Boxes that just touch count as meeting, so a line along the region's edge still reaches Clipper.
bool boxes_meet(const Box& a, const Box& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

}  // namespace

void clip_lines(const std::vector<Polyline>& lines, const Region& region,
                std::vector<Polyline>& out) {
    if (region.empty()) {
        return;
    }
    if (region.is_everywhere()) {
        out.insert(out.end(), lines.begin(), lines.end());
        return;
    }
    // Clipper's sweep slows down with many open paths along one line (the dashes of a long
    // stroke): they go to it in batches, and those wholly outside the region's box not at
    // all.
    constexpr std::size_t kBatch = 256;
    Paths subject;
    for (const Polyline& line : lines) {
        // Clipper drops an open path of one point, so a dot is tested by itself and kept whole.
        if (line.points.size() == 1) {
            if (region.contains(line.points[0])) {
                out.push_back(line);
            }
            continue;
        }
        Box box;
        for (Vec p : line.points) {
            box.include(p);
        }
        if (!boxes_meet(box, region.bounds())) {
            continue;
        }
        subject.push_back(to_path(line));
        if (line.closed && !line.points.empty()) {
            // Lines go in as open paths, so the closing edge has to be spelt out by repeating the
            // first point; without it that side would be lost.
            subject.back().push_back(subject.back().front());
        }
        if (subject.size() == kBatch) {
            clip_batch(subject, region, out);
            subject.clear();
        }
    }
    // The last batch is seldom full: 600 lines go as 256, 256 and 88.
    if (!subject.empty()) {
        clip_batch(subject, region, out);
    }
}

std::size_t hatch(const Region& region, double spacing, double angle, std::vector<Polyline>& out) {
    // Written as a negation so that a NaN spacing is refused along with zero and negative ones.
    if (region.empty() || region.is_everywhere() || !(spacing > 0)) {
        return 0;
    }
    // The angle is in radians. Each point is measured along the strokes and, a quarter turn from
    // them, across them; the region's extent on both axes sets which lines are needed.
    Vec along{std::cos(angle), std::sin(angle)};
    Vec across{-along.y, along.x};
    double low = INFINITY, high = -INFINITY, first = INFINITY, last = -INFINITY;
    for (const Path& path : region.paths()) {
        for (const IntPoint& ip : path) {
            Vec p = to_vec(ip);
            low = std::fmin(low, dot(p, across));
            high = std::fmax(high, dot(p, across));
            first = std::fmin(first, dot(p, along));
            last = std::fmax(last, dot(p, along));
        }
    }
    // The lines at (k + 1/2) spacings across, from a little before the region to a little
    // after it along.
    double k_low = std::ceil(low / spacing - 0.5);
    double k_high = std::floor(high / spacing - 0.5);
    // A region lying between two lines gets none: 2.5 to 5.5 at spacing 4 gives k from 1 to 0. The
    // upper limit keeps a tiny spacing from filling memory, and the negated test also stops NaN.
    if (!(k_high >= k_low) || k_high - k_low > 1e7) {
        return 0;
    }
    Paths lines;
    for (double k = k_low; k <= k_high; ++k) {
        double offset = (k + 0.5) * spacing;
        lines.push_back({to_int((first - 1) * along + offset * across),
                         to_int((last + 1) * along + offset * across)});
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(lines, ClipperLib::ptSubject, false);
    clipper.AddPaths(region.paths(), ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero,
                    ClipperLib::pftNonZero);
    Paths parts;
    ClipperLib::OpenPathsFromPolyTree(tree, parts);
    // Each stroke by its line and its place along it: then line after line, each the other
    // way than the one before.
    struct Stroke {
        long line;
        double from, to;
        Vec a, b;
    };
    std::vector<Stroke> strokes;
    strokes.reserve(parts.size());
    for (const Path& part : parts) {
        if (part.size() < 2) {
            continue;
        }
        Vec a = to_vec(part.front());
        Vec b = to_vec(part.back());
        // Clipper may return a part in either direction, so each is turned to run forwards before
        // sorting.
        if (dot(a, along) > dot(b, along)) {
            std::swap(a, b);
        }
        // Recovers k from the stroke's middle: 6 across at spacing 4 gives 1. Rounding to the
        // nearest whole absorbs the small shift left by integer coordinates.
        long line = std::lround(dot(0.5 * (a + b), across) / spacing - 0.5);
        strokes.push_back({line, dot(a, along), dot(b, along), a, b});
    }
    std::sort(strokes.begin(), strokes.end(), [](const Stroke& x, const Stroke& y) {
        return x.line != y.line ? x.line < y.line : x.from < y.from;
    });
    std::size_t begin = 0;
    bool backwards = false;
    while (begin < strokes.size()) {
        std::size_t end = begin;
        while (end < strokes.size() && strokes[end].line == strokes[begin].line) {
            ++end;
        }
        for (std::size_t i = begin; i < end; ++i) {
            // On a backwards line the strokes are taken from the last to the first and their ends
            // swapped: with begin 3 and end 6, i = 3 takes stroke 5. The pen then starts each line
            // near where it left the one before.
            const Stroke& s = backwards ? strokes[begin + end - 1 - i] : strokes[i];
            out.push_back(backwards ? Polyline{{s.b, s.a}, false} : Polyline{{s.a, s.b}, false});
        }
        backwards = !backwards;
        begin = end;
    }
    return strokes.size();
}

}  // namespace zmf::svg
