// What the pictures share.
#include "preview/picture_frame.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "units/plotter_units.hpp"

namespace zmf::preview {

namespace {

using zmf::units::kPlotterUnitsPerMm;

// Each pattern alternates dash and gap, so its count stays even. dash_lengths returns spans over
// these arrays, which therefore need static storage: a local array would leave the span dangling.
constexpr std::array<double, 2> kDotted{4, 76};
constexpr std::array<double, 2> kDashed{60, 60};
constexpr std::array<double, 4> kDashDotted{80, 30, 8, 30};

}  // namespace

const PenStyle& pen_style(const PictureOptions& options, int pen) {
    return options.pens.pen(pen);
}

// Types without a pattern of their own, 3 and -1 among them, give an empty span and so draw solid.
std::span<const double> dash_lengths(int line_type) {
    switch (line_type) {
        case 1:
            return kDotted;
        case 2:
            return kDashed;
        case 4:
            return kDashDotted;
        default:
            return {};
    }
}

// Tells the caller how to join this segment, then remembers `to` as the point that the next one
// must start from to continue the line. Ends are compared exactly, so the smallest difference
// causes a move. A new path counts two points, a joined line adds one and a move adds two: after
// 1999 joined segments the count is 2000 and the next segment begins a new path.
PathRun::Start PathRun::add(int key, rdgl::Point from, rdgl::Point to) {
    Start start = Start::line;
    // After close() the key is empty, so this branch is taken before the stale end_ and points_
    // could matter.
    if (!key_ || *key_ != key || points_ >= kMaxPoints) {
        start = Start::new_path;
        key_ = key;
        points_ = 1;
    } else if (from.x != end_.x || from.y != end_.y) {
        start = Start::move;
        ++points_;
    }
    end_ = to;
    ++points_;
    return start;
}

// The first point sets all four bounds; taking the minimum against the initial zeros would pull
// the origin into every extent.
void Extent::include(rdgl::Point p) {
    if (!drawn_) {
        min_x_ = max_x_ = p.x;
        min_y_ = max_y_ = p.y;
        drawn_ = true;
        return;
    }
    min_x_ = std::min(min_x_, p.x);
    max_x_ = std::max(max_x_, p.x);
    min_y_ = std::min(min_y_, p.y);
    max_y_ = std::max(max_y_, p.y);
}

std::optional<std::pair<double, double>> page_size(const PictureOptions& options,
                                                   const Extent& extent) {
    if (!options.page_mm) {
        return std::nullopt;
    }
    auto [width, height] = *options.page_mm;
    double longer = std::max(width, height);
    double shorter = std::min(width, height);
    switch (options.orientation) {
        case PictureOptions::Orientation::portrait:
            return std::pair{shorter, longer};
        case PictureOptions::Orientation::landscape:
            return std::pair{longer, shorter};
        case PictureOptions::Orientation::automatic:
            break;
    }
    // Only a drawing that is being fitted turns the page: one 3000 across and 2000 up turns a 210
    // by 297 page to 297 by 210. Equal sides keep the page as given.
    if ((options.fit_to_page || options.fill_page) && extent.drawn()) {
        double across = extent.max_x() - extent.min_x();
        double up = extent.max_y() - extent.min_y();
        if (across > up) {
            return std::pair{longer, shorter};
        }
        if (up > across) {
            return std::pair{shorter, longer};
        }
    }
    return options.page_mm;
}

namespace {

// The frame that shows the drawing's ink (its extent and half the widest pen all round),
// centred on the page, scaled to the largest size at which it lies within the printable
// area. nullopt where that area or the drawing has no size to scale by.
std::optional<Frame> filled_page(const PictureOptions& options, const Extent& extent,
                                 std::pair<double, double> page) {
    auto [width_mm, height_mm] = page;
    const PictureOptions::Unprintable& edge = options.unprintable_mm;
    double across = std::max(edge.left, edge.right);
    double up = std::max(edge.bottom, edge.top);
    // The edges are the upright page's: across a page turned on its side lie its bottom and top.
    if (width_mm > height_mm) {
        std::swap(across, up);
    }
    // Taking the larger edge off both sides keeps the printable area centred like the drawing:
    // edges of 3 and 5 on a 210 page leave 200.
    double room_x = width_mm - 2 * across;
    double room_y = height_mm - 2 * up;
    double reach = options.pens.widest_mm() * kPlotterUnitsPerMm / 2;
    double ink_x = extent.max_x() - extent.min_x() + 2 * reach;
    double ink_y = extent.max_y() - extent.min_y() + 2 * reach;
    // The negated comparisons also reject NaN. drawn() is tested apart because the pen's reach
    // alone would give an empty extent a size.
    if (!extent.drawn() || !(room_x > 0 && room_y > 0) || !(ink_x > 0 && ink_y > 0) ||
        !std::isfinite(ink_x) || !std::isfinite(ink_y)) {
        return std::nullopt;
    }
    // Millimetres of paper a plotter unit.
    double scale = std::min(room_x / ink_x, room_y / ink_y);
    Frame f;
    // The whole page is measured in plotter units at this scale. With room 200 by 287 and ink 4000
    // by 2870, the scale is min(0.05, 0.1) = 0.05, so a 210 by 297 page becomes a frame of 4200 by
    // 5940.
    f.width = width_mm / scale;
    f.height = height_mm / scale;
    f.x0 = (extent.min_x() + extent.max_x()) / 2 - f.width / 2;
    // The middle is negated because the frame's y axis points down.
    f.y0 = -(extent.min_y() + extent.max_y()) / 2 - f.height / 2;
    f.width_mm = width_mm;
    f.height_mm = height_mm;
    if (!(std::isfinite(f.width) && std::isfinite(f.height) && f.width > 0 && f.height > 0)) {
        return std::nullopt;
    }
    return f;
}

}  // namespace

Frame picture_frame(const PictureOptions& options, const Extent& extent) {
    // Where there is no page or filled_page gives nothing, the ordinary framing below applies.
    if (options.fill_page) {
        if (std::optional<std::pair<double, double>> page = page_size(options, extent)) {
            if (std::optional<Frame> filled = filled_page(options, extent, *page)) {
                return *filled;
            }
        }
    }
    Frame f;
    double margin = options.margin_mm * kPlotterUnitsPerMm;
    if (std::optional<std::pair<double, double>> page = page_size(options, extent)) {
        f.width = page->first * kPlotterUnitsPerMm;
        f.height = page->second * kPlotterUnitsPerMm;
        // The page covers plotter y from 0 to its height, which is -height to 0 with the axis
        // turned; x0 stays 0.
        f.y0 = -f.height;
    } else {
        f.x0 = extent.min_x() - margin;
        f.y0 = -extent.max_y() - margin;
        f.width = extent.max_x() - extent.min_x() + 2 * margin;
        f.height = extent.max_y() - extent.min_y() + 2 * margin;
    }
    // Renderers refuse a picture without a positive, finite size.
    if (!(f.width > 0 && f.height > 0 && std::isfinite(f.width) && std::isfinite(f.height) &&
          std::isfinite(f.x0) && std::isfinite(f.y0))) {
        f.x0 = f.y0 = -margin;
        // Without a positive margin the square's side is 1 unit, so the size is still positive.
        f.width = f.height = 2 * margin > 0 ? 2 * margin : 1;
    }
    // Set before the fitting below, which enlarges the frame but must leave the paper's size
    // alone.
    f.width_mm = f.width / kPlotterUnitsPerMm;
    f.height_mm = f.height / kPlotterUnitsPerMm;
    bool beyond = extent.drawn() && (extent.min_x() < 0 || extent.min_y() < 0 ||
                                     extent.max_x() > f.width || extent.max_y() > f.height);
    if (options.page_mm && options.fit_to_page && beyond) {
        // These options have neither page nor fill_page, so the nested call returns the extent
        // with its margin and cannot recurse again.
        PictureOptions unpaged;
        unpaged.margin_mm = options.margin_mm;
        Frame whole = picture_frame(unpaged, extent);
        // The larger ratio makes both sides fit: a whole of 2000 by 1000 on a 1000 by 1000 frame
        // gives 2, hence 2000 by 2000, with the spare 1000 of height split evenly above and below.
        double scale = std::max(whole.width / f.width, whole.height / f.height);
        double width = f.width * scale;
        double height = f.height * scale;
        f.x0 = whole.x0 - (width - whole.width) / 2;
        f.y0 = whole.y0 - (height - whole.height) / 2;
        f.width = width;
        f.height = height;
    }
    return f;
}

// Continuation bytes (0x80 to 0xbf) lie below the limit, so only lead bytes can match. The cast
// matters where char is signed, since such bytes would be negative.
bool needs_japanese_font(std::string_view utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0xcd;  // a lead byte of U+0340 and above
    });
}

std::optional<PictureFormat> format_of_name(std::string_view name) {
    auto ends_with = [&](std::string_view end) {
        // The name must be longer than the ending, so ".pdf" alone has no format; this also keeps
        // the iterator below within the name. Only the name's letters are lowered, so endings must
        // be passed in lower case.
        return name.size() > end.size() &&
               std::equal(
                   end.begin(), end.end(), name.end() - static_cast<long>(end.size()),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    if (ends_with(".pdf")) {
        return PictureFormat::pdf;
    }
    if (ends_with(".png")) {
        return PictureFormat::png;
    }
    if (ends_with(".svg")) {
        return PictureFormat::svg;
    }
    return std::nullopt;
}

}  // namespace zmf::preview
