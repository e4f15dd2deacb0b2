// Which shapes of different pens come near each other.
#include "optimise/touching.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "optimise/geometry.hpp"
#include "units/plotter_units.hpp"

namespace zmf::optimise {

namespace {

// Coordinates beyond these take no part (no plotter has them; floats would not hold them
// well enough).
constexpr float kFarthest = 1e12f;

bool usable(const Shape& s) {
    return std::isfinite(s.ax) && std::isfinite(s.ay) && std::isfinite(s.bx) &&
           std::isfinite(s.by) && std::fabs(s.ax) < kFarthest && std::fabs(s.ay) < kFarthest &&
           std::fabs(s.bx) < kFarthest && std::fabs(s.by) < kFarthest;
}

// Floats that hold the value or lie beyond it, downwards and upwards.
float below(double v) {
    auto f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                      : f;
}
float above(double v) {
    auto f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                      : f;
}

double length_of(const Shape& s) {
    return distance({s.ax, s.ay}, {s.bx, s.by});
}

// The most pieces a stroke is cut into.
constexpr double kMostPieces = 1 << 16;

// Cells are half as wide as a piece and the reach: pieces that come near lie within two
// cells of each other. The neighbours each cell is compared with (itself among them): each
// pair of cells within two of each other once.
constexpr long kAround = 2;
constexpr int kForward[13][2] = {{0, 0}, {1, 0},  {2, 0},  {-2, 1}, {-1, 1}, {0, 1}, {1, 1},
                                 {2, 1}, {-2, 2}, {-1, 2}, {0, 2},  {1, 2},  {2, 2}};

struct Box4 {
    float x0, y0, x1, y1;
};

Box4 box_of(const Piece& p) {
    return {p.ax < p.bx ? p.ax : p.bx, p.ay < p.by ? p.ay : p.by, p.ax < p.bx ? p.bx : p.ax,
            p.ay < p.by ? p.by : p.ay};
}

}  // namespace

Shape stroke_shape(rdgl::Point a, rdgl::Point b, int pen, uint32_t group) {
    return {static_cast<float>(a.x),
            static_cast<float>(a.y),
            static_cast<float>(b.x),
            static_cast<float>(b.y),
            pen,
            group,
            false};
}

Shape area_shape(const rdgl::Box& box, int pen, uint32_t group) {
    return {below(box.x0), below(box.y0), above(box.x1), above(box.y1), pen, group, true};
}

rdgl::Box Piece::box() const {
    return {ax < bx ? ax : bx, ay < by ? ay : by, ax < bx ? bx : ax, ay < by ? by : ay};
}

double reach_of(double width_a_mm, double width_b_mm) {
    return std::fmax(width_a_mm, width_b_mm) * zmf::units::kPlotterUnitsPerMm * std::sqrt(2.0) + 1;
}

namespace {

// Whether p lies within reach of the segment from a to b, r2 the reach squared: without a
// division, as this is asked millions of times.
bool point_within(double px, double py, double ax, double ay, double bx, double by, double r2) {
    double dx = bx - ax;
    double dy = by - ay;
    double qx = px - ax;
    double qy = py - ay;
    double t = qx * dx + qy * dy;
    double length2 = dx * dx + dy * dy;
    if (t <= 0) {
        return qx * qx + qy * qy <= r2;
    }
    if (t >= length2) {
        double ex = px - bx;
        double ey = py - by;
        return ex * ex + ey * ey <= r2;
    }
    double cross = qx * dy - qy * dx;
    return cross * cross <= r2 * length2;
}

int side(double px, double py, double qx, double qy, double rx, double ry) {
    double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
    return (v > 0) - (v < 0);
}

// Whether the segments a-b and c-d come within reach: an end of one is within reach of the
// other, or they cross.
bool segments_within(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                     double dy, double reach) {
    double r2 = reach * reach;
    if (point_within(ax, ay, cx, cy, dx, dy, r2) || point_within(bx, by, cx, cy, dx, dy, r2) ||
        point_within(cx, cy, ax, ay, bx, by, r2) || point_within(dx, dy, ax, ay, bx, by, r2)) {
        return true;
    }
    return side(ax, ay, bx, by, cx, cy) * side(ax, ay, bx, by, dx, dy) < 0 &&
           side(cx, cy, dx, dy, ax, ay) * side(cx, cy, dx, dy, bx, by) < 0;
}

bool segment_box_within(const Piece& s, const rdgl::Box& box, double reach) {
    auto inside = [&](double x, double y) {
        return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
    };
    if (inside(s.ax, s.ay) || inside(s.bx, s.by)) {
        return true;
    }
    double xs[4] = {box.x0, box.x1, box.x1, box.x0};
    double ys[4] = {box.y0, box.y0, box.y1, box.y1};
    for (int i = 0; i < 4; ++i) {
        if (segments_within(s.ax, s.ay, s.bx, s.by, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4],
                            reach)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool within_reach(const Piece& p, const Piece& q, double reach) {
    if (!p.area && !q.area) {
        return segments_within(p.ax, p.ay, p.bx, p.by, q.ax, q.ay, q.bx, q.by, reach);
    }
    if (p.area && q.area) {
        rdgl::Box a = p.box();
        rdgl::Box b = q.box();
        double gx = std::max(0.0, std::max(a.x0 - b.x1, b.x0 - a.x1));
        double gy = std::max(0.0, std::max(a.y0 - b.y1, b.y0 - a.y1));
        return gx * gx + gy * gy <= reach * reach;
    }
    return p.area ? segment_box_within(q, p.box(), reach) : segment_box_within(p, q.box(), reach);
}

unsigned worker_threads() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

void share_out(
    std::size_t count, std::size_t alone,
    const std::function<void(std::size_t begin, std::size_t end, unsigned thread)>& work) {
    unsigned threads = worker_threads();
    if (count < alone || threads == 1 || count < 2) {
        work(0, count, 0);
        return;
    }
    // Parts several to a thread, taken in turn: an uneven part holds no thread up for long.
    // A part's failure (memory, most likely) ends the others' turns and is the caller's, as
    // if one thread had done all; a thread that cannot be started (no memory for its stack
    // under a job's ceiling) leaves its parts to the threads there are.
    std::size_t parts = std::min<std::size_t>(count, 8 * threads);
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto worker = [&](unsigned thread) {
        try {
            for (std::size_t part = next++; part < parts; part = next++) {
                work(count * part / parts, count * (part + 1) / parts, thread);
            }
        } catch (...) {
            next = parts;
            std::lock_guard lock(failing);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> running;
    running.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            running.emplace_back(worker, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker(0);
    for (std::thread& t : running) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

PieceGrid::PieceGrid(const std::vector<Shape>& shapes, double max_reach, int pens_from)
    : shapes_(shapes), pens_from_(pens_from), reach_(static_cast<float>(max_reach)) {
    // What lies where, and whether two pens do at all.
    double total_length = 0;
    std::size_t strokes = 0;
    bool any = false;
    int first_pen = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Shape& s : shapes) {
        if (s.pen < pens_from || !usable(s)) {
            continue;
        }
        if (!any) {
            first_pen = s.pen;
            x0 = x1 = s.ax;
            y0 = y1 = s.ay;
            any = true;
        }
        one_pen_ = one_pen_ && s.pen == first_pen;
        x0 = std::min(x0, static_cast<double>(std::min(s.ax, s.bx)));
        y0 = std::min(y0, static_cast<double>(std::min(s.ay, s.by)));
        x1 = std::max(x1, static_cast<double>(std::max(s.ax, s.bx)));
        y1 = std::max(y1, static_cast<double>(std::max(s.ay, s.by)));
        if (!s.area) {
            total_length += length_of(s);
            ++strokes;
        }
    }
    if (one_pen_) {
        return;
    }
    // Pieces about as long as the average stroke, and not shorter than a few reaches; an
    // area larger than a piece is compared with every piece.
    piece_ = std::max(strokes > 0 ? total_length / static_cast<double>(strokes) : 1, 3 * max_reach);
    // The pieces are cut twice, to be counted and then placed: none is held but in the grid.
    auto is_large = [&](const Piece& p) {
        return p.area && (p.bx - p.ax > piece_ || p.by - p.ay > piece_);
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        cut(static_cast<uint32_t>(i), [&](const Piece& p) {
            if (is_large(p)) {
                large_.push_back(p);
            } else {
                ++count;
            }
        });
    }
    // Cells half a piece and the reach wide (a piece may be a little longer than piece_ for
    // the floats that hold its ends): pieces that come near have their centres within two
    // cells of each other. Not many more cells than pieces.
    double width = x1 - x0 + 1;
    double height = y1 - y0 + 1;
    cell_ = (piece_ * 1.01 + max_reach + 1) / static_cast<double>(kAround);
    while ((std::floor(width / cell_) + 1) * (std::floor(height / cell_) + 1) >
           4.0 * static_cast<double>(count) + 64) {
        cell_ *= 2;
    }
    left_ = x0;
    bottom_ = y0;
    columns_ = static_cast<long>(std::floor(width / cell_)) + 1;
    rows_ = static_cast<long>(std::floor(height / cell_)) + 1;
    std::size_t cells = static_cast<std::size_t>(columns_ * rows_);
    starts_.assign(cells + 1, 0);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        cut(static_cast<uint32_t>(i), [&](const Piece& p) {
            if (!is_large(p)) {
                ++starts_[cell_of(p) + 1];
            }
        });
    }
    for (std::size_t c = 0; c < cells; ++c) {
        starts_[c + 1] += starts_[c];
    }
    ax_.resize(count);
    ay_.resize(count);
    bx_.resize(count);
    by_.resize(count);
    pen_.resize(count);
    group_.resize(count);
    area_.resize(count);
    std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        cut(static_cast<uint32_t>(i), [&](const Piece& p) {
            if (is_large(p)) {
                return;
            }
            uint32_t at = fill[cell_of(p)]++;
            ax_[at] = p.ax;
            ay_[at] = p.ay;
            bx_[at] = p.bx;
            by_[at] = p.by;
            pen_[at] = p.pen;
            group_[at] = p.group;
            area_[at] = p.area ? 1 : 0;
        });
    }
}

// The shape's pieces: a stroke cut into pieces no longer than piece_, an area whole.
template <typename Take>
void PieceGrid::cut(uint32_t shape, Take&& take) const {
    const Shape& s = shapes_[shape];
    if (s.pen < pens_from_ || !usable(s)) {
        return;
    }
    auto pen = static_cast<int16_t>(std::clamp(s.pen, -32768, 32767));
    if (s.area) {
        take(Piece{s.ax, s.ay, s.bx, s.by, s.group, pen, true});
        return;
    }
    double n = std::min(kMostPieces, std::ceil(length_of(s) / piece_));
    if (n <= 1) {
        take(Piece{s.ax, s.ay, s.bx, s.by, s.group, pen, false});
        return;
    }
    double dx = static_cast<double>(s.bx) - s.ax;
    double dy = static_cast<double>(s.by) - s.ay;
    float fx = s.ax;
    float fy = s.ay;
    for (double k = 1; k <= n; ++k) {
        float tx = k >= n ? s.bx : static_cast<float>(s.ax + dx * (k / n));
        float ty = k >= n ? s.by : static_cast<float>(s.ay + dy * (k / n));
        take(Piece{fx, fy, tx, ty, s.group, pen, false});
        fx = tx;
        fy = ty;
    }
}

std::size_t PieceGrid::cell_of_shape(uint32_t shape) const {
    const Shape& s = shapes_[shape];
    return cell_of(Piece{s.ax, s.ay, s.ax, s.ay, s.group, 0, false});
}

std::size_t PieceGrid::cell_of(const Piece& p) const {
    double cx = (static_cast<double>(p.ax) + p.bx) / 2;
    double cy = (static_cast<double>(p.ay) + p.by) / 2;
    long column = std::clamp(static_cast<long>(std::floor((cx - left_) / cell_)), 0L, columns_ - 1);
    long row = std::clamp(static_cast<long>(std::floor((cy - bottom_) / cell_)), 0L, rows_ - 1);
    return static_cast<std::size_t>(row * columns_ + column);
}

template <typename Take>
void PieceGrid::scan(const Piece& p, uint32_t from, uint32_t to, uint32_t from_group,
                     Take&& take) const {
    Box4 b = box_of(p);
    float x0 = b.x0 - reach_, y0 = b.y0 - reach_, x1 = b.x1 + reach_, y1 = b.y1 + reach_;
    int32_t pen = p.pen;
    // One test for many at once (the compiler's vector instructions), without a branch
    // each: most pieces fail it, unpredictably.
    constexpr uint32_t kBlock = 64;
    uint8_t meets[kBlock];
    for (uint32_t block = from; block < to; block += kBlock) {
        uint32_t count = std::min(to - block, kBlock);
        const float* ax = ax_.data() + block;
        const float* ay = ay_.data() + block;
        const float* bx = bx_.data() + block;
        const float* by = by_.data() + block;
        const int32_t* pens = pen_.data() + block;
        const uint32_t* groups = group_.data() + block;
        for (uint32_t j = 0; j < count; ++j) {
            bool x_meets = ((ax[j] <= x1) | (bx[j] <= x1)) & ((ax[j] >= x0) | (bx[j] >= x0));
            bool y_meets = ((ay[j] <= y1) | (by[j] <= y1)) & ((ay[j] >= y0) | (by[j] >= y0));
            meets[j] = static_cast<uint8_t>(x_meets & y_meets & (pens[j] != pen) &
                                            (groups[j] >= from_group));
        }
        for (uint32_t j = 0; j < count; ++j) {
            if (meets[j] != 0) {
                take(piece(block + j));
            }
        }
    }
}

void PieceGrid::pairs(Callback found, void* context) const {
    if (one_pen_) {
        return;
    }
    auto report = [&](const Piece& p, const Piece& q, unsigned thread) {
        if (p.group == q.group) {
            return;
        }
        if (p.group < q.group) {
            found(context, p, q, thread);
        } else {
            found(context, q, p, thread);
        }
    };
    // Rows of cells on threads of their own: a row is compared with the next (read only).
    share_out(
        static_cast<std::size_t>(rows_), group_.size() < 50'000 ? SIZE_MAX : 0,
        [&](std::size_t first_row, std::size_t end_row, unsigned thread) {
            for (auto row = static_cast<long>(first_row); row < static_cast<long>(end_row); ++row) {
                for (long column = 0; column < columns_; ++column) {
                    auto here = static_cast<std::size_t>(row * columns_ + column);
                    for (const auto& [dx, dy] : kForward) {
                        long nc = column + dx;
                        long nr = row + dy;
                        if (nc < 0 || nc >= columns_ || nr >= rows_) {
                            continue;
                        }
                        auto there = static_cast<std::size_t>(nr * columns_ + nc);
                        for (uint32_t i = starts_[here]; i < starts_[here + 1]; ++i) {
                            Piece p = piece(i);
                            scan(p, here == there ? i + 1 : starts_[there], starts_[there + 1], 0,
                                 [&](const Piece& q) { report(p, q, thread); });
                        }
                    }
                }
            }
        });
    for (std::size_t i = 0; i < large_.size(); ++i) {
        const Piece& p = large_[i];
        Box4 pb = box_of(p);
        auto meets = [&](const Piece& q) {
            Box4 qb = box_of(q);
            return q.pen != p.pen && pb.x0 - reach_ <= qb.x1 && qb.x0 - reach_ <= pb.x1 &&
                   pb.y0 - reach_ <= qb.y1 && qb.y0 - reach_ <= pb.y1;
        };
        for (uint32_t k = 0; k < group_.size(); ++k) {
            Piece q = piece(k);
            if (meets(q)) {
                report(p, q, 0);
            }
        }
        for (std::size_t j = i + 1; j < large_.size(); ++j) {
            if (meets(large_[j])) {
                report(p, large_[j], 0);
            }
        }
    }
}

void PieceGrid::near(uint32_t shape, uint32_t after, Callback found, void* context) const {
    if (one_pen_) {
        return;
    }
    cut(shape, [&](const Piece& p) {
        auto take = [&](const Piece& q) { found(context, p, q, 0); };
        bool large = p.area && (p.bx - p.ax > piece_ || p.by - p.ay > piece_);
        if (large) {
            scan(p, 0, static_cast<uint32_t>(group_.size()), after + 1, take);
        } else {
            std::size_t cell = cell_of(p);
            long column = static_cast<long>(cell) % columns_;
            long row = static_cast<long>(cell) / columns_;
            for (long nr = std::max(0L, row - kAround); nr <= std::min(rows_ - 1, row + kAround);
                 ++nr) {
                for (long nc = std::max(0L, column - kAround);
                     nc <= std::min(columns_ - 1, column + kAround); ++nc) {
                    auto there = static_cast<std::size_t>(nr * columns_ + nc);
                    scan(p, starts_[there], starts_[there + 1], after + 1, take);
                }
            }
        }
        Box4 pb = box_of(p);
        for (const Piece& q : large_) {
            Box4 qb = box_of(q);
            if (q.group > after && q.pen != p.pen && pb.x0 - reach_ <= qb.x1 &&
                qb.x0 - reach_ <= pb.x1 && pb.y0 - reach_ <= qb.y1 && qb.y0 - reach_ <= pb.y1) {
                take(q);
            }
        }
    });
}

}  // namespace zmf::optimise
