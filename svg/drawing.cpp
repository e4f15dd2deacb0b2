// Shapes into pen paths.
#include "svg/drawing.hpp"

#include <cmath>

#include "svg/dashes.hpp"
#include "svg/path_data.hpp"
#include "svg/placing.hpp"

namespace zmf::svg {

namespace {

Box bounds_of(const std::vector<Polyline>& lines) {
    Box box;
    for (const Polyline& line : lines) {
        for (Vec p : line.points) {
            box.include(p);
        }
    }
    return box;
}

zmf::io::Status too_many_points(long most) {
    return zmf::io::Status::failure("the drawing comes to more than " + std::to_string(most) +
                                    " points, more than a plot can take");
}

}  // namespace

// region_ starts as the page, which is what clip_region() works out for a shape without clips. It
// is copied from page_, so page_ must be declared before it in the class.
Drawing::Drawing(const DrawingSettings& settings, const Pens& pens, StreamWriter& writer)
    : settings_(settings),
      pens_(pens),
      writer_(writer),
      page_(Region::rectangle(settings.page)),
      points_left_(settings.most_points),
      region_(page_) {}

// The points are taken off even when they do not suffice, so points_left_ stays negative and later
// spending fails too.
zmf::io::Status Drawing::spend(std::size_t points) {
    points_left_ -= static_cast<long>(points);
    return points_left_ < 0 ? too_many_points(settings_.most_points) : zmf::io::Status();
}

// Keeps the last region worked out, under the serials of its clips in order, so that a run of
// shapes with the same clips reads them once. The reference is to region_ itself, which the next
// call with other clips overwrites.
const Region& Drawing::clip_region(const Shape& shape) {
    std::vector<long> serials;
    for (const Clip* clip : shape.clips) {
        serials.push_back(clip->serial);
    }
    if (serials == region_serials_) {
        return region_;
    }
    // Starting from the page cuts every shape to it, clipped or not.
    Region region = page_;
    for (const Clip* clip : shape.clips) {
        // A clip's items are united and the clips are intersected. A clip without a readable item
        // leaves this region empty, and nothing within that clip is drawn.
        Region inside;
        bool first = true;
        for (const ClipItem& item : clip->items) {
            std::vector<Polyline> outline;
            // A copy, so that the points left limit the reading of a clip outline but are not
            // spent on it.
            long budget = points_left_;
            if (!read_path_data(item.path_data, item.transform, settings_.tolerance, budget,
                                outline)
                     .ok()) {
                continue;
            }
            for (Polyline& line : outline) {
                line.closed = true;
            }
            Region part = Region::inside(outline, item.rule);
            inside = first ? part : inside.united(part);
            first = false;
        }
        region = region.intersected(inside);
    }
    region_serials_ = std::move(serials);
    region_ = std::move(region);
    return region_;
}

// tally selects the length in use that grows by what the writer returns for each path, so outlines
// and strokes share this code.
void Drawing::draw(int pen, const std::vector<Polyline>& lines, const Region& region,
                   double ColourUse::*tally, ColourUse& use) {
    const std::vector<Polyline>* drawn = &lines;
    // Clipping is skipped only where the region is a single rectangle that holds the bounds of all
    // the lines; within any other region the bounds alone prove nothing.
    if (!(region.is_rectangle() && bounds_of(lines).inside(region.bounds()))) {
        scratch_.clear();
        clip_lines(lines, region, scratch_);
        drawn = &scratch_;
    }
    for (const Polyline& line : *drawn) {
        use.*tally += writer_.path(pen, line);
    }
}

zmf::io::Status Drawing::fill(const Shape& shape, const std::vector<Polyline>& outline,
                              const Region& region, ColourUse& use) {
    // A copy is closed, because draw_shape() still needs the lines as they were for the stroke.
    std::vector<Polyline> closed = outline;
    for (Polyline& line : closed) {
        line.closed = true;
    }
    if (settings_.fill == FillMode::hatch || settings_.fill == FillMode::both) {
        Region inside = Region::inside(closed, shape.fill_rule).intersected(region);
        // Without a given spacing the strokes lie one pen width apart and so just meet: a pen of
        // 0.3 mm gives 12 units at 40 to the millimetre.
        double spacing = settings_.hatch_spacing.value_or(
            pens_.width_mm[static_cast<std::size_t>(use.pen)] * kUnitsPerMm);
        std::vector<Polyline> hatching;
        hatch(inside, spacing, settings_.hatch_angle, hatching);
        // Two points for each stroke, paid before the first is written: 500 strokes cost 1000
        // points. The strokes already lie within the clip region, so they go to the writer without
        // draw().
        if (zmf::io::Status spent = spend(2 * hatching.size()); !spent.ok()) {
            return spent;
        }
        for (const Polyline& line : hatching) {
            use.hatch_units += writer_.path(use.pen, line);
        }
    }
    // The outline once, after the hatching; a shape with a stroke has it as its outline.
    bool stroked = shape.stroke && pens_.pen_for(*shape.stroke) > 0;
    // A stroke colour that has no pen does not count as a stroke here, so the fill's pen still
    // draws the outline.
    if ((settings_.fill == FillMode::outline || settings_.fill == FillMode::both) && !stroked) {
        draw(use.pen, closed, region, &ColourUse::outline_units, use);
    }
    return zmf::io::Status();
}

namespace {

// Shapes, and bytes of their path data, that wait at most to be drawn together.
constexpr std::size_t kMostWaiting = 512;
// 4 MiB. The limit is tested after a shape is added, so a longer path is still taken and then
// drawn at once.
constexpr std::size_t kMostWaitingBytes = 4 << 20;

}  // namespace

// Shapes are queued here and drawn in batches by draw_waiting(), in the order they came. A failure
// returned may therefore belong to an earlier shape.
zmf::io::Status Drawing::shape(const Shape& shape) {
    bool fills = shape.fill && settings_.fill != FillMode::none;
    if (!fills && !shape.stroke) {
        return zmf::io::Status();
    }
    // The shapes waiting are drawn within one clip region, the last worked out: where this
    // shape has another, they are drawn first (and its region is read with the points left
    // as they are then).
    std::vector<long> serials;
    if (!waiting_.empty()) {
        for (const Clip* clip : shape.clips) {
            serials.push_back(clip->serial);
        }
        // This must come before clip_region(), which overwrites the region_ that the waiting
        // shapes are drawn within.
        if (serials != region_serials_) {
            if (zmf::io::Status drawn = draw_waiting(); !drawn.ok()) {
                return drawn;
            }
        }
    }
    // Called for its effect on region_, which draw_waiting() uses; this is also why the queued
    // shape can do without its clips.
    clip_region(shape);
    if (waiting_.empty()) {
        waiting_.reserve(kMostWaiting);
    }
    Waiting& waiting = waiting_.emplace_back();
    // The reader's bytes and clips last only for this call.
    waiting.path_data = shape.path_data;
    waiting.shape = shape;
    waiting.shape.path_data = {};
    waiting.shape.clips = {};
    waiting_bytes_ += waiting.path_data.size();
    if (waiting_.size() >= kMostWaiting || waiting_bytes_ >= kMostWaitingBytes) {
        return draw_waiting();
    }
    return zmf::io::Status();
}

// Needed after the last shape: up to 511 may still be waiting.
zmf::io::Status Drawing::end() {
    return draw_waiting();
}

// The path data is read first, possibly on several threads, and the shapes are then drawn one by
// one, so the stream's order does not depend on the threads.
zmf::io::Status Drawing::draw_waiting() {
    // Each shape read with the points left now, which is no fewer than when its turn comes:
    // then the points it took say whether it had failed in its turn.
    long points_left = points_left_;
    // Each call changes only the entries of its own range and otherwise just reads, so the parts
    // need no lock.
    auto read = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Waiting& w = waiting_[i];
            long budget = points_left;
            w.read = read_path_data(w.path_data, w.shape.transform, settings_.tolerance, budget,
                                    w.lines);
            w.points = points_left - budget;
        }
    };
    if (settings_.run_parts) {
        settings_.run_parts(waiting_.size(), read);
    } else {
        read(0, waiting_.size());
    }
    zmf::io::Status drawn;
    for (Waiting& w : waiting_) {
        // With 1000 points left, shapes of 600 and 500 both read well, but in its turn the second
        // finds 400 and fails, as it would have if read one after the other.
        if (w.points > points_left_) {
            drawn = too_many_points(settings_.most_points);
        } else if (!w.read.ok()) {
            drawn = w.read;
        } else {
            points_left_ -= w.points;
            drawn = draw_shape(w.shape, w.lines, region_);
        }
        // Breaking out, not returning, lets the queue be cleared after a failure too, so that no
        // shape is drawn twice.
        if (!drawn.ok()) {
            break;
        }
    }
    waiting_.clear();
    waiting_bytes_ = 0;
    return drawn;
}

// Changes the lines it is given: dashes replace them, or lone points are removed.
zmf::io::Status Drawing::draw_shape(const Shape& shape, std::vector<Polyline>& lines,
                                    const Region& region) {
    bool fills = shape.fill && settings_.fill != FillMode::none;
    if (lines.empty()) {
        return zmf::io::Status();
    }
    // Beyond by more than half a unit, which rounds onto the edge anyway.
    Box box = bounds_of(lines);
    Box page = settings_.page;
    page.min_x -= 0.5;
    page.min_y -= 0.5;
    page.max_x += 0.5;
    page.max_y += 0.5;
    // Counts a shape once, by its bounds before any clipping: with the page's edge at 1000, a
    // point at 1000.6 counts and one at 1000.4 does not.
    if (!box.inside(page)) {
        ++cut_at_page_;
    }
    // The fill goes before the stroke, which may replace the outline in lines with dashes.
    if (fills) {
        // The entry is made even for a colour without a pen, so that the colour is still reported.
        ColourUse& use = colours_[shape.fill->value()];
        use.pen = pens_.pen_for(*shape.fill);
        if (use.pen > 0) {
            if (zmf::io::Status filled = fill(shape, lines, region, use); !filled.ok()) {
                return filled;
            }
        }
    }
    if (shape.stroke) {
        ColourUse& use = colours_[shape.stroke->value()];
        use.pen = pens_.pen_for(*shape.stroke);
        if (use.pen > 0) {
            Matrix linear = shape.transform;
            // Dash lengths are measured in the shape's user space, where only the linear part
            // matters: under a scale of 10 a dash of 5 covers 50 units. A transform that cannot be
            // inverted leaves the stroke solid.
            linear.e = linear.f = 0;
            double det = linear.determinant();
            if (draws_dashes(shape.dashes) && std::isfinite(det) && det != 0) {
                Matrix to_user = inverse(linear);
                std::vector<Polyline> dashes;
                for (const Polyline& line : lines) {
                    // Each line starts with the points that the lines before it left.
                    points_left_ = dash_polyline(line, shape.dashes, to_user, shape.dots,
                                                 points_left_, dashes);
                    if (points_left_ < 0) {
                        return too_many_points(settings_.most_points);
                    }
                }
                lines = std::move(dashes);
            } else if (!shape.dots) {
                // A dot is drawn only where the stroke's ends are round or square.
                std::erase_if(lines, [](const Polyline& l) { return l.points.size() < 2; });
            }
            // Clipping comes after dashing, so the pattern runs along the whole path and does not
            // start afresh at a region's edge.
            draw(use.pen, lines, region, &ColourUse::stroke_units, use);
        }
    }
    return zmf::io::Status();
}

}  // namespace zmf::svg
