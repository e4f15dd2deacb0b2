// Pen-up travel within a batch.
//
// The tour's units are the batch's elements, with solid paths that meet end to start (of one
// state) joined into one pen-down run. A unit is entered at its start, at its finish where it
// may be drawn backwards, or, for a closed path, at any of its vertices.
//
// The tour begins greedily: from where the pen is, the nearest way into a unit not yet drawn,
// found among the nearest ends of the last unit's exit or, where all of those are drawn, in a
// k-d tree of the ends. It is then improved while the time allows, by moves found among each
// end's nearest ends (a list that widens when nothing more is found): 2-opt (a run of units
// drawn the other way round, in the other order), Or-opt (a run of one to three units moved
// elsewhere, backwards where allowed), and a closed path started at another vertex. Once no
// move improves it, small random rearrangements are tried, each kept only where the search
// that follows makes the tour shorter (iterated local search). Where the result is no shorter
// than the input's order, the input's order stays.
#include "optimise/travel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/byte_source.hpp"
#include "optimise/geometry.hpp"
#include "optimise/touching.hpp"
#include "rdgl/stream_parser.hpp"

namespace zmf::optimise {

namespace {

// An end of a unit: its place and its number.
struct End {
    rdgl::Point place;
    uint32_t code;
};

// A list of ends as the k-d tree reads it.
class EndCloud {
  public:
    explicit EndCloud(const std::vector<End>& ends) : ends_(ends) {}
    std::size_t kdtree_get_point_count() const { return ends_.size(); }
    double kdtree_get_pt(uint32_t k, std::size_t axis) const {
        return axis == 0 ? ends_[k].place.x : ends_[k].place.y;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }

  private:
    const std::vector<End>& ends_;
};

// A k-d tree of a list of ends, by squared distance; what it finds is a place in the list.
using EndTree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<double, EndCloud, double, uint32_t>, EndCloud, 2, uint32_t>;

constexpr double kFar = std::numeric_limits<double>::infinity();
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// What the tree's search asks of a set of results: the nearest place in the list that passes
// a test, and of equally near ones the first. The tree offers only what is nearer than
// worstDist, so that it offers the equally near ones too.
template <class Test>
class NearestPassing {
  public:
    explicit NearestPassing(Test test) : test_(std::move(test)) {}
    void init() {}
    std::size_t size() const { return found_ == kNoPlace ? 0 : 1; }
    bool full() const { return found_ != kNoPlace; }
    bool addPoint(double squared, uint32_t place) {
        if ((squared < best_ || (squared == best_ && place < found_)) && test_(place)) {
            best_ = squared;
            found_ = place;
        }
        return true;
    }
    double worstDist() const { return full() ? std::nextafter(best_, kFar) : kFar; }
    // The place found, or none.
    std::optional<uint32_t> found() const {
        return full() ? std::optional<uint32_t>(found_) : std::nullopt;
    }

  private:
    static constexpr uint32_t kNoPlace = std::numeric_limits<uint32_t>::max();
    Test test_;
    double best_ = kFar;
    uint32_t found_ = kNoPlace;
};

// The same for the few nearest places, nearest first, and of equally near ones the first in
// the list first.
class NearestFew {
  public:
    // found: (squared distance, place), kept in order.
    NearestFew(std::vector<std::pair<double, uint32_t>>& found, std::size_t most)
        : found_(found), most_(most) {
        found_.clear();
    }
    void init() {}
    std::size_t size() const { return found_.size(); }
    bool full() const { return found_.size() >= most_; }
    bool addPoint(double squared, uint32_t place) {
        std::pair<double, uint32_t> f(squared, place);
        if (full() && !(f < found_.back())) {
            return true;
        }
        found_.insert(std::upper_bound(found_.begin(), found_.end(), f), f);
        if (found_.size() > most_) {
            found_.pop_back();
        }
        return true;
    }
    double worstDist() const { return full() ? std::nextafter(found_.back().first, kFar) : kFar; }

  private:
    std::vector<std::pair<double, uint32_t>>& found_;
    std::size_t most_;
};

template <class ResultSet>
void search_tree(const EndTree& tree, rdgl::Point p, ResultSet& results) {
    const double at[2] = {p.x, p.y};
    tree.findNeighbors(results, at, nanoflann::SearchParams());
}

// The number of the nearest end in the list (kept in the ends' order) whose number passes the
// test, of equally near ones the lowest numbered; kNone where none passes. Where the squares
// of the distances overflow, the tree finds none: the list is then looked through by distance.
template <class Test>
uint32_t nearest_passing(const EndTree& tree, const std::vector<End>& ends, rdgl::Point p,
                         const Test& test) {
    NearestPassing passing([&](uint32_t place) { return test(ends[place].code); });
    search_tree(tree, p, passing);
    if (std::optional<uint32_t> place = passing.found()) {
        return ends[*place].code;
    }
    uint32_t best = kNone;
    double best_distance = kFar;
    for (const End& end : ends) {
        double d = distance(p, end.place);
        if (test(end.code) && (best == kNone || d < best_distance)) {
            best = end.code;
            best_distance = d;
        }
    }
    return best;
}

// A change shorter than this (in plotter units) is no improvement.
constexpr double kShorter = 1e-6;
// A closed path with more vertices than this is entered at its start only.
constexpr uint32_t kMostVertices = 1024;
// A move that shifts more of the tour than this is not made (it would cost more time than a
// move is worth).
constexpr std::size_t kLongestShift = 50'000;
// The widest list of nearest ends.
constexpr std::size_t kWidestList = 32;
// A tour of up to this many units gets each end's nearest in each quarter of the plane too.
constexpr std::size_t kMostQuadrants = 5000;
// A tour of up to this many units is rearranged in parts of any length; a longer one in
// parts of a few dozen.
constexpr std::size_t kMostGlobalKicks = 1000;
// Random rearrangements tried at most, per unit of the tour.
constexpr std::size_t kKicksPerUnit = 30;
// The improvement's work is counted, not timed, so that a budget gives the same order on
// every run and machine: each kind of step costs about its nanoseconds on a current PC, as
// measured on random strokes, hatching, stipple dots, labels and a chart of 100 to 100,000
// elements, and a budget's second is this much of it (on those drawings, from about half a
// second to a little more).
constexpr double kWorkPerSecond = 1.5e9;
constexpr uint64_t kLookWork = 40;       // a unit looked at
constexpr uint64_t kCandidateWork = 70;  // a nearest end tried (a 2-opt move and six runs)
constexpr uint64_t kVertexWork = 50;     // a closed path's vertex tried as its start
constexpr uint64_t kPlaceWork = 11;      // a unit moved in the tour
constexpr uint64_t kListWork = 62;       // an end found for a list of nearest ends
// A slower machine stops the improvement at this many times the budget, done or not (the
// order then depends on the machine's speed).
constexpr double kSlowestMachine = 10;

// The points of a path of PD instructions.
class PointList final : public rdgl::InstructionHandler {
  public:
    std::vector<rdgl::Point> points;
    void initialise() override {}
    void absolute() override {}
    void relative() override {}
    void speed(double) override {}
    void select_pen(std::optional<int>) override {}
    void line_type(int) override {}
    void pen(bool) override {}
    void point(double x, double y) override { points.push_back({x, y}); }
    void arc(double, double, double, double) override {}
    void relative_arc(double, double, double, double) override {}
    void circle(double, double) override {}
    void direction(double, double) override {}
    void slant(double) override {}
    void size(double, double) override {}
    void label_char(LabelChar) override {}
    void label_end(bool) override {}
    void skipped() override {}
};

struct Unit {
    uint32_t first = 0;  // its elements, in members_
    uint32_t count = 0;
    rdgl::Point start{0, 0};
    rdgl::Point finish{0, 0};
    bool reversible = false;
    bool closed = false;
    uint32_t first_vertex = 0;  // in vertices_, for a closed one
    uint32_t vertices = 0;
};

struct Node {
    uint32_t unit = 0;
    bool reversed = false;
    uint32_t vertex = 0;
};

// One change of the tour, as it can be undone.
struct Change {
    enum class Kind : uint8_t { rotate, flip, vertex } kind;
    uint32_t a;
    uint32_t b;
    uint32_t c;  // rotate: the middle; vertex: the vertex before
};

class Tour {
  public:
    // With join, solid paths that meet are joined and closed ones entered anywhere; without,
    // each element is a unit as it is (the input's order).
    Tour(const Plot& plot, const Section& section, const std::vector<uint32_t>& elements,
         rdgl::Point from, std::optional<rdgl::Point> to, bool allow_reverse, bool join)
        : plot_(plot), section_(section), from_(from), to_(to) {
        make_units(elements, allow_reverse, join);
    }

    std::size_t size() const { return units_.size(); }
    uint64_t work() const { return work_; }

    void greedy() {
        requested_width_ = size() > 200'000 ? 8 : 12;
        build_neighbours(requested_width_, false);
        std::vector<End> ends;
        for (uint32_t e = 0; e < end_units_.size(); ++e) {
            if (enterable(e)) {
                ends.push_back({end_point(e), e});
            }
        }
        std::vector<bool> taken(size(), false);
        auto free = [&](uint32_t e) { return !taken[end_units_[e]] && enterable(e); };
        EndCloud cloud(ends);
        EndTree tree(2, cloud);
        std::size_t in_tree = ends.size();
        std::size_t taken_in_tree = 0;
        order_.clear();
        uint32_t at = kNone;
        for (std::size_t step = 0; step < size(); ++step) {
            uint32_t next = kNone;
            if (at != kNone) {
                for (std::size_t k = 0; k < width_; ++k) {
                    uint32_t q = neighbours_[at * width_ + k];
                    if (q == kNone) {
                        break;
                    }
                    if (free(q)) {
                        next = q;
                        break;
                    }
                }
            }
            if (next == kNone) {
                if (taken_in_tree * 2 > in_tree) {
                    std::vector<End> left;
                    for (const End& end : ends) {
                        if (free(end.code)) {
                            left.push_back(end);
                        }
                    }
                    ends = std::move(left);
                    tree.buildIndex();
                    in_tree = ends.size();
                    taken_in_tree = 0;
                }
                next = nearest_passing(tree, ends, at == kNone ? from_ : end_point(at), free);
            }
            uint32_t u = end_units_[next];
            taken[u] = true;
            taken_in_tree += units_[u].closed ? units_[u].vertices : 1 + units_[u].reversible;
            order_.push_back(node_entered_at(next));
            at = exit_code(order_.back());
        }
        place_all();
    }

    void as_written() {
        order_.clear();
        for (uint32_t u = 0; u < size(); ++u) {
            order_.push_back({u, false, 0});
        }
        place_all();
    }

    // Improves the tour by up to `allowance` of work, stopping at the deadline whatever is
    // left of it.
    void improve(uint64_t allowance, Deadline deadline) {
        allowance_ = allowance;
        deadline_ = deadline;
        if (size() < 2 || past_deadline()) {
            return;
        }
        total_ = length();
        // Wider lists of nearest ends while they find more (with each quarter's nearest, in a
        // tour of few units).
        for (std::size_t width = size() > 200'000 ? 8 : 12;; width *= 2) {
            if (width != requested_width_) {
                // Wider lists (and each quarter's nearest): not begun where the work left
                // would not cover them and some searches with them.
                uint64_t listing = end_units_.size() * (width + 4) * kListWork;
                if (work_ + 6 * listing >= allowance_) {
                    return;
                }
                requested_width_ = width;
                build_neighbours(width, size() <= kMostQuadrants);
                work_ += listing;
            }
            std::vector<uint32_t> all(size());
            for (uint32_t u = 0; u < size(); ++u) {
                all[u] = u;
            }
            double before = total_;
            if (!search(all) || past_deadline()) {
                return;
            }
            if (width * 2 > kWidestList || width * 2 > size() || before - total_ < kShorter) {
                break;
            }
        }
        kicks();
    }

    double length() const {
        double total = 0;
        rdgl::Point at = from_;
        for (const Node& n : order_) {
            total += distance(at, entry(n));
            at = exit(n);
        }
        return to_ ? total + distance(at, *to_) : total;
    }

    std::vector<Visit> visits() const {
        std::vector<Visit> out;
        for (const Node& n : order_) {
            const Unit& u = units_[n.unit];
            for (uint32_t k = 0; k < u.count; ++k) {
                uint32_t member = members_[u.first + (n.reversed ? u.count - 1 - k : k)];
                out.push_back({member, n.reversed, u.closed ? n.vertex : 0});
            }
        }
        return out;
    }

  private:
    // ---- Units and their ends -----------------------------------------------------------

    const Element& element(uint32_t id) const { return section_.elements[id]; }

    // Chains solid paths of one state that meet end to start, in the input's order, each
    // followed by the first that begins where it ends; closed paths stand alone, entered at
    // any vertex.
    void make_units(const std::vector<uint32_t>& elements, bool allow_reverse, bool join) {
        auto joinable = [&](const Element& e) {
            return join && e.kind == ElementKind::path && e.line_type == -1 && !e.closed;
        };
        auto key = [](rdgl::Point p) {
            return std::hash<double>()(p.x + 0.0) * 1000003u ^ std::hash<double>()(p.y + 0.0);
        };
        std::unordered_multimap<std::size_t, uint32_t> starting;
        for (uint32_t k = 0; k < elements.size(); ++k) {
            if (joinable(element(elements[k]))) {
                starting.emplace(key(element(elements[k]).start), k);
            }
        }
        std::vector<uint32_t> next(elements.size(), kNone);
        std::vector<bool> has_previous(elements.size(), false);
        // Which chain each element is in, so that none closes on itself.
        std::vector<uint32_t> chain(elements.size());
        for (uint32_t k = 0; k < elements.size(); ++k) {
            chain[k] = k;
        }
        auto root = [&](uint32_t k) {
            while (chain[k] != k) {
                chain[k] = chain[chain[k]];
                k = chain[k];
            }
            return k;
        };
        for (uint32_t k = 0; k < elements.size(); ++k) {
            const Element& a = element(elements[k]);
            if (!joinable(a)) {
                continue;
            }
            auto [lo, hi] = starting.equal_range(key(a.finish));
            for (auto it = lo; it != hi; ++it) {
                uint32_t j = it->second;
                const Element& b = element(elements[j]);
                if (j != k && !has_previous[j] && same_place(b.start, a.finish) &&
                    b.state == a.state_after && b.relative == a.relative_after && b.pen == a.pen &&
                    root(j) != root(k)) {
                    next[k] = j;
                    has_previous[j] = true;
                    chain[root(j)] = root(k);
                    break;
                }
            }
        }
        for (uint32_t k = 0; k < elements.size(); ++k) {
            if (has_previous[k]) {
                continue;
            }
            Unit u;
            u.first = static_cast<uint32_t>(members_.size());
            u.reversible = allow_reverse;
            for (uint32_t m = k; m != kNone; m = next[m]) {
                members_.push_back(elements[m]);
                u.reversible = u.reversible && element(elements[m]).reversible;
                ++u.count;
            }
            const Element& first = element(members_[u.first]);
            const Element& last = element(members_.back());
            u.start = first.start;
            u.finish = last.finish;
            if (u.count == 1 && first.closed && join) {
                std::vector<rdgl::Point> points = path_points(plot_, first);
                if (points.size() >= 3 && points.size() - 1 <= kMostVertices) {
                    u.closed = true;
                    u.first_vertex = static_cast<uint32_t>(vertices_.size());
                    u.vertices = static_cast<uint32_t>(points.size() - 1);
                    vertices_.insert(vertices_.end(), points.begin(), points.end() - 1);
                }
            }
            unit_first_end_.push_back(static_cast<uint32_t>(end_units_.size()));
            auto id = static_cast<uint32_t>(units_.size());
            for (uint32_t e = 0; e < (u.closed ? u.vertices : 2); ++e) {
                end_units_.push_back(id);
            }
            units_.push_back(u);
        }
        unit_first_end_.push_back(static_cast<uint32_t>(end_units_.size()));
    }

    rdgl::Point end_point(uint32_t code) const {
        const Unit& u = units_[end_units_[code]];
        uint32_t which = code - unit_first_end_[end_units_[code]];
        if (u.closed) {
            return vertices_[u.first_vertex + which];
        }
        return which == 0 ? u.start : u.finish;
    }
    uint32_t which_end(uint32_t code) const { return code - unit_first_end_[end_units_[code]]; }
    // Whether the tour may go into the unit at this end.
    bool enterable(uint32_t code) const {
        const Unit& u = units_[end_units_[code]];
        return u.closed || u.reversible || which_end(code) == 0;
    }
    Node node_entered_at(uint32_t code) const {
        const Unit& u = units_[end_units_[code]];
        if (u.closed) {
            return {end_units_[code], false, which_end(code)};
        }
        return {end_units_[code], which_end(code) == 1, 0};
    }

    rdgl::Point entry(const Node& n) const {
        const Unit& u = units_[n.unit];
        if (u.closed) {
            return vertices_[u.first_vertex + n.vertex];
        }
        return n.reversed ? u.finish : u.start;
    }
    rdgl::Point exit(const Node& n) const {
        const Unit& u = units_[n.unit];
        if (u.closed) {
            return vertices_[u.first_vertex + n.vertex];
        }
        return n.reversed ? u.start : u.finish;
    }
    uint32_t entry_code(const Node& n) const {
        const Unit& u = units_[n.unit];
        return unit_first_end_[n.unit] + (u.closed ? n.vertex : (n.reversed ? 1 : 0));
    }
    uint32_t exit_code(const Node& n) const {
        const Unit& u = units_[n.unit];
        return unit_first_end_[n.unit] + (u.closed ? n.vertex : (n.reversed ? 0 : 1));
    }
    bool flippable(const Node& n) const {
        return units_[n.unit].reversible || units_[n.unit].closed;
    }

    // Each end's nearest ends of other units, by distance: the width nearest, and, with
    // quadrants, the nearest in each quarter of the plane around it too (in a cluster, such as
    // the lines of a hatch, the nearest are all the cluster's, and no move would ever leave
    // it).
    void build_neighbours(std::size_t width, bool quadrants) {
        width_ = width + (quadrants ? 4 : 0);
        std::vector<End> ends;
        for (uint32_t e = 0; e < end_units_.size(); ++e) {
            ends.push_back({end_point(e), e});
        }
        EndCloud cloud(ends);
        EndTree tree(2, cloud);
        neighbours_.assign(ends.size() * width_, kNone);
        // (In this list an end's place is its number.)
        auto nearer = [&](rdgl::Point p) {
            return [this, p](uint32_t a, uint32_t b) {
                double da = distance(p, end_point(a));
                double db = distance(p, end_point(b));
                return da < db || (da == db && a < b);
            };
        };
        auto nearest = [&](rdgl::Point p, uint32_t own_unit, uint32_t* out) {
            thread_local std::vector<std::pair<double, uint32_t>> found;
            NearestFew few(found, width + 4);
            search_tree(tree, p, few);
            std::size_t n = 0;
            for (const auto& f : found) {
                if (end_units_[f.second] != own_unit && n < width) {
                    out[n++] = f.second;
                }
            }
            if (quadrants) {
                for (int quarter = 0; quarter < 4; ++quarter) {
                    auto in_quarter = [&](uint32_t e) {
                        double dx = ends[e].place.x - p.x;
                        double dy = ends[e].place.y - p.y;
                        bool side = quarter == 0   ? dx > 0 && dy >= 0
                                    : quarter == 1 ? dx <= 0 && dy > 0
                                    : quarter == 2 ? dx < 0 && dy <= 0
                                                   : dx >= 0 && dy < 0;
                        return side && end_units_[e] != own_unit &&
                               std::find(out, out + n, e) == out + n;
                    };
                    uint32_t e = nearest_passing(tree, ends, p, in_quarter);
                    if (e != kNone) {
                        out[n++] = e;
                    }
                }
                std::sort(out, out + n, nearer(p));
            }
        };
        // Each end's list on its own: on threads of their own for many.
        share_out(ends.size(), 2'000, [&](std::size_t begin, std::size_t end, unsigned) {
            for (std::size_t k = begin; k < end; ++k) {
                uint32_t e = ends[k].code;
                nearest(end_point(e), end_units_[e], &neighbours_[e * width_]);
            }
        });
        from_neighbours_.assign(width_, kNone);
        nearest(from_, kNone, from_neighbours_.data());
    }

    // ---- Positions ----------------------------------------------------------------------

    void place_all() {
        position_.assign(size(), 0);
        fixed_before_.assign(size() + 1, 0);
        place(0, size());
    }

    // Positions [lo, hi) have changed: where each unit is, and how many that may not be drawn
    // backwards come before each position.
    void place(std::size_t lo, std::size_t hi) {
        work_ += (hi - lo) * kPlaceWork;
        for (std::size_t k = lo; k < hi; ++k) {
            position_[order_[k].unit] = static_cast<uint32_t>(k);
            fixed_before_[k + 1] = fixed_before_[k] + (flippable(order_[k]) ? 0 : 1);
        }
    }
    bool all_flippable(std::size_t lo, std::size_t hi) const {
        return fixed_before_[hi + 1] == fixed_before_[lo];
    }

    // Where the pen is before position k, and where it goes after it (none after the last
    // where the batch may end anywhere).
    rdgl::Point exit_before(std::size_t k) const { return k == 0 ? from_ : exit(order_[k - 1]); }
    std::optional<rdgl::Point> entry_after(std::size_t k) const {
        return k + 1 < size() ? std::optional<rdgl::Point>(entry(order_[k + 1])) : to_;
    }
    static double leg(rdgl::Point a, std::optional<rdgl::Point> b) {
        return b ? distance(a, *b) : 0;
    }

    // ---- Changes ------------------------------------------------------------------------

    void rotate(uint32_t a, uint32_t middle, uint32_t b) {
        std::rotate(order_.begin() + a, order_.begin() + middle, order_.begin() + b);
        place(a, b);
        log_.push_back({Change::Kind::rotate, a, b, middle});
    }
    void flip(uint32_t a, uint32_t b) {  // positions [a, b]
        std::reverse(order_.begin() + a, order_.begin() + b + 1);
        for (uint32_t k = a; k <= b; ++k) {
            if (!units_[order_[k].unit].closed) {
                order_[k].reversed = !order_[k].reversed;
            }
        }
        place(a, b + 1);
        log_.push_back({Change::Kind::flip, a, b, 0});
    }
    void set_vertex(uint32_t k, uint32_t vertex) {
        log_.push_back({Change::Kind::vertex, k, 0, order_[k].vertex});
        order_[k].vertex = vertex;
    }
    void undo_to(std::size_t mark) {
        while (log_.size() > mark) {
            Change c = log_.back();
            log_.pop_back();
            switch (c.kind) {
                case Change::Kind::rotate:
                    std::rotate(order_.begin() + c.a, order_.begin() + (c.b - (c.c - c.a)),
                                order_.begin() + c.b);
                    place(c.a, c.b);
                    break;
                case Change::Kind::flip:
                    std::reverse(order_.begin() + c.a, order_.begin() + c.b + 1);
                    for (uint32_t k = c.a; k <= c.b; ++k) {
                        if (!units_[order_[k].unit].closed) {
                            order_[k].reversed = !order_[k].reversed;
                        }
                    }
                    place(c.a, c.b + 1);
                    break;
                case Change::Kind::vertex:
                    order_[c.a].vertex = c.c;
                    break;
            }
        }
    }

    // ---- The local search ---------------------------------------------------------------

    bool past_deadline() const {
        return work_ >= allowance_ || std::chrono::steady_clock::now() >= deadline_;
    }

    // Improves until no move is found from the queued units; false where the deadline came.
    bool search(std::vector<uint32_t> queue) {
        queued_.resize(size(), false);
        for (uint32_t u : queue) {
            queued_[u] = true;
        }
        auto push_unit = [&](uint32_t u) {
            if (!queued_[u]) {
                queued_[u] = true;
                queue.push_back(u);
            }
        };
        auto push = [&](long k) {
            if (k >= 0 && static_cast<std::size_t>(k) < size()) {
                push_unit(order_[static_cast<std::size_t>(k)].unit);
            }
        };
        long looked = 0;
        std::vector<long> touched;
        while (!queue.empty()) {
            if ((++looked & 63) == 0 && past_deadline()) {
                for (uint32_t u : queue) {
                    queued_[u] = false;
                }
                return false;
            }
            uint32_t u = queue.back();
            queue.pop_back();
            queued_[u] = false;
            work_ += kLookWork;
            long i = position_[u];
            touched.clear();
            if (best_vertex(i, touched) || improve_from(i - 1, touched) ||
                improve_from(i, touched)) {
                for (long k : touched) {
                    push(k - 1);
                    push(k);
                    push(k + 1);
                }
                push_unit(u);
            }
        }
        return true;
    }

    // A closed path at position i started at the vertex nearest its neighbours' ends.
    bool best_vertex(long i, std::vector<long>& touched) {
        const Node& n = order_[static_cast<std::size_t>(i)];
        const Unit& u = units_[n.unit];
        if (!u.closed) {
            return false;
        }
        auto k = static_cast<std::size_t>(i);
        rdgl::Point before = exit_before(k);
        std::optional<rdgl::Point> after = entry_after(k);
        double now = distance(before, entry(n)) + leg(exit(n), after);
        uint32_t best = n.vertex;
        double best_cost = now;
        work_ += u.vertices * kVertexWork;
        for (uint32_t v = 0; v < u.vertices; ++v) {
            rdgl::Point p = vertices_[u.first_vertex + v];
            double cost = distance(before, p) + leg(p, after);
            if (cost < best_cost - kShorter) {
                best = v;
                best_cost = cost;
            }
        }
        if (best == n.vertex) {
            return false;
        }
        set_vertex(static_cast<uint32_t>(i), best);
        total_ -= now - best_cost;
        touched.push_back(i);
        return true;
    }

    // Tries the moves that make a new leg from the exit at position k (-1: from where the
    // batch begins) to one of its nearest ends; makes the first that shortens the tour.
    bool improve_from(long k, std::vector<long>& touched) {
        if (k < -1 || k >= static_cast<long>(size())) {
            return false;
        }
        rdgl::Point out = k < 0 ? from_ : exit(order_[static_cast<std::size_t>(k)]);
        const uint32_t* list =
            k < 0 ? from_neighbours_.data()
                  : &neighbours_[exit_code(order_[static_cast<std::size_t>(k)]) * width_];
        std::optional<rdgl::Point> next_now =
            k + 1 < static_cast<long>(size())
                ? std::optional<rdgl::Point>(entry(order_[static_cast<std::size_t>(k + 1)]))
                : to_;
        double leg_now = leg(out, next_now);
        for (std::size_t w = 0; w < width_; ++w) {
            uint32_t q = list[w];
            if (q == kNone) {
                break;
            }
            work_ += kCandidateWork;
            double joined = distance(out, end_point(q));
            if (joined + kShorter >= leg_now && next_now) {
                break;  // the list is by distance: none further can gain here
            }
            if (two_opt(k, q, out, joined, touched) || or_opt(k, q, out, joined, touched)) {
                return true;
            }
        }
        return false;
    }

    // The run after k up to the unit whose exit is q, drawn the other way round.
    bool two_opt(long k, uint32_t q, rdgl::Point out, double joined, std::vector<long>& touched) {
        const Unit& u = units_[end_units_[q]];
        if (u.closed) {
            return false;
        }
        long j = position_[end_units_[q]];
        if (j <= k || exit_code(order_[static_cast<std::size_t>(j)]) != q ||
            static_cast<std::size_t>(j - k) > kLongestShift ||
            !all_flippable(static_cast<std::size_t>(k + 1), static_cast<std::size_t>(j))) {
            return false;
        }
        auto first = static_cast<std::size_t>(k + 1);
        auto last = static_cast<std::size_t>(j);
        std::optional<rdgl::Point> after = entry_after(last);
        double removed = distance(out, entry(order_[first])) + leg(exit(order_[last]), after);
        double added = joined + leg(entry(order_[first]), after);
        if (added >= removed - kShorter) {
            return false;
        }
        flip(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
        total_ -= removed - added;
        touched.insert(touched.end(), {k, static_cast<long>(first), static_cast<long>(last)});
        return true;
    }

    // A run of one to three units entered at q moved to follow position k.
    bool or_opt(long k, uint32_t q, rdgl::Point out, double joined, std::vector<long>& touched) {
        uint32_t unit = end_units_[q];
        long j = position_[unit];
        const Node& at = order_[static_cast<std::size_t>(j)];
        bool closed = units_[unit].closed;
        for (long length = 1; length <= 3; ++length) {
            for (bool backwards : {false, true}) {
                if (closed ? backwards : (entry_code(at) == q) == backwards) {
                    continue;
                }
                long s = backwards ? j - length + 1 : j;
                long e = backwards ? j : j + length - 1;
                if (s < 0 || e >= static_cast<long>(size()) || (k >= s - 1 && k <= e) ||
                    std::labs(k - j) > static_cast<long>(kLongestShift) ||
                    (backwards &&
                     !all_flippable(static_cast<std::size_t>(s), static_cast<std::size_t>(e)))) {
                    continue;
                }
                auto us = static_cast<std::size_t>(s);
                auto ue = static_cast<std::size_t>(e);
                rdgl::Point run_exit =
                    backwards ? entry(order_[us])
                              : (closed && length == 1 ? end_point(q) : exit(order_[ue]));
                rdgl::Point before = exit_before(us);
                std::optional<rdgl::Point> after = entry_after(ue);
                std::optional<rdgl::Point> then =
                    k + 1 < static_cast<long>(size())
                        ? std::optional<rdgl::Point>(entry(order_[static_cast<std::size_t>(k + 1)]))
                        : to_;
                double removed = distance(before, entry(order_[us])) +
                                 leg(exit(order_[ue]), after) + leg(out, then);
                double added = leg(before, after) + joined + leg(run_exit, then);
                if (closed && length > 1) {
                    // Entered at another vertex, the closed path leaves from there too: the
                    // leg to the run's next unit changes with it.
                    rdgl::Point next = entry(order_[us + 1]);
                    removed += distance(exit(order_[us]), next);
                    added += distance(end_point(q), next);
                }
                if (added >= removed - kShorter) {
                    continue;
                }
                if (closed) {
                    set_vertex(static_cast<uint32_t>(j), which_end(q));
                }
                move_run(us, ue, k, backwards);
                total_ -= removed - added;
                touched.insert(touched.end(), {k, s, e, k + 1});
                return true;
            }
        }
        return false;
    }

    // Positions [s, e] moved to follow position k, drawn the other way round where backwards.
    void move_run(std::size_t s, std::size_t e, long k, bool backwards) {
        auto length = static_cast<uint32_t>(e - s + 1);
        uint32_t placed_at = 0;
        if (k > static_cast<long>(e)) {
            auto uk = static_cast<uint32_t>(k);
            rotate(static_cast<uint32_t>(s), static_cast<uint32_t>(e + 1), uk + 1);
            placed_at = uk + 1 - length;
        } else {
            auto first = static_cast<uint32_t>(k + 1);
            rotate(first, static_cast<uint32_t>(s), static_cast<uint32_t>(e + 1));
            placed_at = first;
        }
        if (backwards) {
            flip(placed_at, placed_at + length - 1);
        }
    }

    // ---- Iterated local search ----------------------------------------------------------

    // Two neighbouring runs of the tour swapped (a local double bridge), and the search from
    // where they meet: kept where the tour is then shorter, undone where not.
    void kicks() {
        std::mt19937 random(12345);
        std::size_t tries = kKicksPerUnit * size();
        for (std::size_t t = 0; t < tries && size() >= 3; ++t) {
            if ((t & 15) == 0 && past_deadline()) {
                break;
            }
            log_.clear();
            double before = total_;
            auto n = static_cast<uint32_t>(size());
            // Runs of any length in a small tour, of a few dozen units in a larger one.
            uint32_t longest = n <= kMostGlobalKicks ? n : 50;
            uint32_t p = std::uniform_int_distribution<uint32_t>(0, n - 3)(random);
            uint32_t b = std::uniform_int_distribution<uint32_t>(
                1, std::max<uint32_t>(1, std::min<uint32_t>(longest, n - p - 2)))(random);
            uint32_t c = std::uniform_int_distribution<uint32_t>(
                1, std::max<uint32_t>(1, std::min<uint32_t>(longest, n - p - b)))(random);
            if (p + b + c > n || static_cast<std::size_t>(b) + c > kLongestShift) {
                continue;
            }
            // The length of the legs the swap changes, before and after.
            auto legs = [&]() {
                double sum = distance(exit_before(p), entry(order_[p]));
                sum += distance(exit(order_[p + b - 1]), entry(order_[p + b]));
                sum += leg(exit(order_[p + b + c - 1]), entry_after(p + b + c - 1));
                return sum;
            };
            double old_legs = legs();
            rotate(p, p + b, p + b + c);
            double new_legs = distance(exit_before(p), entry(order_[p])) +
                              distance(exit(order_[p + c - 1]), entry(order_[p + c])) +
                              leg(exit(order_[p + b + c - 1]), entry_after(p + b + c - 1));
            total_ += new_legs - old_legs;
            std::vector<uint32_t> queue;
            for (uint32_t at : {p, p + c - 1, p + c, p + b + c - 1}) {
                queue.push_back(order_[at].unit);
            }
            bool finished = search(queue);
            if (total_ < before - kShorter) {
                continue;
            }
            undo_to(0);
            total_ = before;
            if (!finished) {
                break;
            }
        }
        log_.clear();
    }

    const Plot& plot_;
    const Section& section_;
    rdgl::Point from_;
    std::optional<rdgl::Point> to_;
    std::vector<Unit> units_;
    std::vector<uint32_t> members_;
    std::vector<rdgl::Point> vertices_;
    std::vector<uint32_t> end_units_;
    std::vector<uint32_t> unit_first_end_;
    std::vector<uint32_t> neighbours_;
    std::vector<uint32_t> from_neighbours_;
    std::size_t width_ = 0;            // each end's list's room
    std::size_t requested_width_ = 0;  // the nearest asked for, without the quarters
    std::vector<Node> order_;
    std::vector<uint32_t> position_;
    std::vector<uint32_t> fixed_before_;
    std::vector<Change> log_;
    std::vector<bool> queued_;
    double total_ = 0;
    uint64_t work_ = 0;  // the improvement's, so far
    uint64_t allowance_ = 0;
    Deadline deadline_;
};

}  // namespace

std::vector<rdgl::Point> path_points(const Plot& plot, const Element& element) {
    PointList list;
    list.points.push_back(element.start);
    zmf::io::MemorySource source(text_of(plot, element.bytes));
    rdgl::parse_stream(source, list);
    return std::move(list.points);
}

rdgl::Point entry_of(const Plot& plot, const Section& section, const Visit& visit) {
    const Element& e = section.elements[visit.element];
    if (visit.vertex != 0) {
        return path_points(plot, e)[visit.vertex];
    }
    return visit.reversed ? e.finish : e.start;
}

rdgl::Point exit_of(const Plot& plot, const Section& section, const Visit& visit) {
    const Element& e = section.elements[visit.element];
    if (visit.vertex != 0) {
        return path_points(plot, e)[visit.vertex];
    }
    return visit.reversed ? e.start : e.finish;
}

double travel_length(const Plot& plot, const Section& section, const std::vector<Visit>& order,
                     rdgl::Point from) {
    double total = 0;
    rdgl::Point at = from;
    for (const Visit& v : order) {
        total += distance(at, entry_of(plot, section, v));
        at = exit_of(plot, section, v);
    }
    return total;
}

TravelPlan plan_travel(const Plot& plot, const Section& section,
                       const std::vector<uint32_t>& elements, rdgl::Point from,
                       std::optional<rdgl::Point> to, const TravelOptions& options) {
    Tour written(plot, section, elements, from, to, false, false);
    written.as_written();
    bool all_finite = finite(from) && (!to || finite(*to));
    for (uint32_t id : elements) {
        all_finite =
            all_finite && finite(section.elements[id].start) && finite(section.elements[id].finish);
    }
    if (elements.empty() || !all_finite) {
        return {written.visits(), 0};
    }
    Tour tour(plot, section, elements, from, to, options.allow_reverse, true);
    tour.greedy();
    TravelPlan plan;
    if (options.improve_seconds > 0) {
        double seconds = std::min(options.improve_seconds, 1e6);
        auto started = std::chrono::steady_clock::now();
        tour.improve(static_cast<uint64_t>(seconds * kWorkPerSecond),
                     started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds * kSlowestMachine)));
        plan.improving_seconds = static_cast<double>(tour.work()) / kWorkPerSecond;
    }
    plan.visits = tour.length() < written.length() ? tour.visits() : written.visits();
    return plan;
}

}  // namespace zmf::optimise
