// Which of the shapes a plot draws (strokes, and the boxes characters lie in) come near a
// shape of another pen: for the pens' order, which must keep such pairs in order, and for the
// drawing check, which compares the order of such pairs.
//
// A stroke is cut into pieces about as long as the average stroke (a long one into many), and
// each piece put in the cell of a grid where its box's centre lies. The cells are half as wide
// as a piece and the reach together, so that two pieces that come near lie within two cells
// of each other: a cell is compared with itself and those around it, which stay in the
// processor's cache while it is. The cost is about linear in the shapes, whatever their
// lengths and however they lie, and in the pairs that come near; nothing but the pieces is
// kept, however many pairs there are.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rdgl/plotter.hpp"

namespace zmf::optimise {

// A stroke from a to b, or (area) the box with the corners a and b, as floats hold them; its
// group (the element it is of, or the shape itself), within which nothing is compared, and
// whose numbers go up with the shapes.
struct Shape {
    float ax, ay, bx, by;
    int32_t pen;
    uint32_t group;
    bool area;
};

// A shape, as floats hold its points (outwards, for an area's box).
Shape stroke_shape(rdgl::Point a, rdgl::Point b, int pen, uint32_t group);
Shape area_shape(const rdgl::Box& box, int pen, uint32_t group);

// A piece of a shape: a part of a stroke, or an area whole.
struct Piece {
    float ax, ay, bx, by;
    uint32_t group;
    int16_t pen;
    bool area;

    rdgl::Point a() const { return {ax, ay}; }
    rdgl::Point b() const { return {bx, by}; }
    rdgl::Box box() const;
};

// How near two pens' strokes may come before they touch, in plotter units: the wider one's
// width (its half on each side, and the corner of a square end reaches √2 times as far).
double reach_of(double width_a_mm, double width_b_mm);

// Whether two pieces (segments, or boxes, or one of each) come within reach of each other.
bool within_reach(const Piece& p, const Piece& q, double reach);

// The threads that share the work of a large plot (the processor's, up to 8).
unsigned worker_threads();

// Runs work(begin, end, thread) over [0, count) in parts, on up to worker_threads() threads
// (thread from 0 up), or on this one where count is below `alone`. A part's exception ends
// the rest and is rethrown here; threads that cannot be started leave their parts to the
// others.
void share_out(
    std::size_t count, std::size_t alone,
    const std::function<void(std::size_t begin, std::size_t end, unsigned thread)>& work);

// The pieces of the shapes of pens from pens_from up, in their cells.
class PieceGrid {
  public:
    PieceGrid(const std::vector<Shape>& shapes, double max_reach, int pens_from);

    // The shapes are of one pen only (or none): nothing comes near another pen's.
    bool one_pen() const { return one_pen_; }

    // Calls found(earlier, later, thread) once for each pair of pieces of different groups
    // and pens whose boxes, grown by the reach, meet; earlier's group comes first. Two shapes
    // come once for each pair of their pieces that come near, in no order: as often,
    // whatever order they are drawn in. The calls come from up to worker_threads() threads at
    // once, each call with its thread's number (from 0).
    template <typename Found>
    void each_pair(Found&& found) const {
        pairs(
            [](void* context, const Piece& earlier, const Piece& later, unsigned thread) {
                (*static_cast<std::remove_reference_t<Found>*>(context))(earlier, later, thread);
            },
            &found);
    }

    // Calls found(own, later) for each piece of a group after `after` whose box, grown by the
    // reach, meets one of shape's pieces, of another pen: each pair that each_pair gives of
    // these, once.
    template <typename Found>
    void later_near(uint32_t shape, uint32_t after, Found&& found) const {
        near(
            shape, after,
            [](void* context, const Piece& own, const Piece& later, unsigned) {
                (*static_cast<std::remove_reference_t<Found>*>(context))(own, later);
            },
            &found);
    }

    // The cell where a shape begins: queries made in the order of their cells find what
    // they read in the processor's cache.
    std::size_t cell_of_shape(uint32_t shape) const;

  private:
    using Callback = void (*)(void* context, const Piece& a, const Piece& b, unsigned thread);
    void pairs(Callback found, void* context) const;
    void near(uint32_t shape, uint32_t after, Callback found, void* context) const;
    template <typename Take>
    void cut(uint32_t shape, Take&& take) const;
    std::size_t cell_of(const Piece& p) const;
    // The pieces in [from, to) of another pen than p's, and of groups from from_group on,
    // whose boxes meet p's grown by the reach.
    template <typename Take>
    void scan(const Piece& p, uint32_t from, uint32_t to, uint32_t from_group, Take&& take) const;
    Piece piece(uint32_t i) const {
        return {ax_[i],       ay_[i], bx_[i], by_[i], group_[i], static_cast<int16_t>(pen_[i]),
                area_[i] != 0};
    }

    const std::vector<Shape>& shapes_;
    int pens_from_ = 0;
    float reach_ = 0;
    double piece_ = 1;
    double cell_ = 1;
    double left_ = 0;
    double bottom_ = 0;
    long columns_ = 1;
    long rows_ = 1;
    bool one_pen_ = true;
    std::vector<uint32_t> starts_;  // per cell, where its pieces begin
    // The pieces by cell, side by side, for a comparison of many at once.
    std::vector<float> ax_, ay_, bx_, by_;
    std::vector<int32_t> pen_;
    std::vector<uint32_t> group_;
    std::vector<uint8_t> area_;
    // Areas larger than a cell, compared with every piece.
    std::vector<Piece> large_;
};

}  // namespace zmf::optimise
