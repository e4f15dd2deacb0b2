// Pen-up travel within a batch.
//
// The tour begins greedily: from where the pen is, the nearest end of an element not yet
// drawn (its start, or its finish where it may be drawn backwards), found in an R-tree of the
// ends, which loses each element's ends as it is taken. It is then improved, while the time
// allows, by two moves found among each end's nearest ends: 2-opt (a run of reversible
// elements drawn the other way round, in the other order) and moving one element to follow
// another. Where the result is no shorter than the input's order, the input's order stays.
#include "optimise/travel.hpp"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "optimise/geometry.hpp"

namespace rdgl::optimise {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
// An end of an element: its place, and 2 x the element's index in the batch, + 1 for its
// finish.
using End = std::pair<IndexPoint, uint32_t>;
using EndTree = bgi::rtree<End, bgi::rstar<16>>;

// How many of an end's nearest ends the improvement looks at.
constexpr std::size_t kNeighbours = 6;
// A change shorter than this (in plotter units) is no improvement.
constexpr double kShorter = 1e-6;

IndexPoint index_point(Point p) {
    return IndexPoint(p.x, p.y);
}

class Tour {
  public:
    Tour(const Section& section, const std::vector<uint32_t>& elements, Point from,
         std::optional<Point> to, bool allow_reverse)
        : section_(section), ids_(elements), from_(from), to_(to), allow_reverse_(allow_reverse) {}

    // The greedy tour.
    void nearest_neighbour() {
        std::vector<End> ends;
        for (uint32_t i = 0; i < ids_.size(); ++i) {
            ends.emplace_back(index_point(element(i).start), 2 * i);
            if (reversible(i)) {
                ends.emplace_back(index_point(element(i).finish), 2 * i + 1);
            }
        }
        EndTree tree(ends.begin(), ends.end());
        Point at = from_;
        order_.clear();
        while (!tree.empty()) {
            End nearest;
            tree.query(bgi::nearest(index_point(at), 1), &nearest);
            uint32_t i = nearest.second / 2;
            bool reversed = (nearest.second & 1) != 0;
            tree.remove(End(index_point(element(i).start), 2 * i));
            if (reversible(i)) {
                tree.remove(End(index_point(element(i).finish), 2 * i + 1));
            }
            order_.push_back({i, reversed});
            at = reversed ? element(i).start : element(i).finish;
        }
        place_all();
    }

    void input_order() {
        order_.clear();
        for (uint32_t i = 0; i < ids_.size(); ++i) {
            order_.push_back({i, false});
        }
        place_all();
    }

    // 2-opt and single moves until none shortens the tour or the deadline passes.
    void improve(Deadline deadline) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        find_neighbours();
        long looked = 0;
        bool improved = true;
        while (improved) {
            improved = false;
            for (std::size_t i = 0; i < order_.size(); ++i) {
                if ((++looked & 255) == 0 && std::chrono::steady_clock::now() > deadline) {
                    return;
                }
                improved = improve_after(i) || improved;
            }
        }
    }

    double length() const {
        double total = 0;
        Point at = from_;
        for (std::size_t k = 0; k < order_.size(); ++k) {
            total += distance(at, entry(k));
            at = exit(k);
        }
        return to_ ? total + distance(at, *to_) : total;
    }

    std::vector<Visit> visits() const {
        std::vector<Visit> out;
        out.reserve(order_.size());
        for (const Visit& v : order_) {
            out.push_back({ids_[v.element], v.reversed});
        }
        return out;
    }

  private:
    const Element& element(uint32_t i) const { return section_.elements[ids_[i]]; }
    bool reversible(uint32_t i) const { return allow_reverse_ && element(i).reversible; }
    Point end_point(uint32_t code) const {
        const Element& e = element(code / 2);
        return (code & 1) != 0 ? e.finish : e.start;
    }
    Point entry(std::size_t k) const {
        const Element& e = element(order_[k].element);
        return order_[k].reversed ? e.finish : e.start;
    }
    Point exit(std::size_t k) const {
        const Element& e = element(order_[k].element);
        return order_[k].reversed ? e.start : e.finish;
    }
    // Where the pen goes after position k: the next element's entry, or the place the batch
    // must end at; none after the last where the batch may end anywhere.
    std::optional<Point> next_entry(std::size_t k) const {
        if (k + 1 < order_.size()) {
            return entry(k + 1);
        }
        return to_;
    }
    static double leg(Point a, std::optional<Point> b) { return b ? distance(a, *b) : 0; }
    uint32_t exit_code(std::size_t k) const {
        return 2 * order_[k].element + (order_[k].reversed ? 0 : 1);
    }

    void place_all() {
        position_.assign(order_.size(), 0);
        fixed_before_.assign(order_.size() + 1, 0);
        place(0, order_.size());
    }

    // Positions [lo, hi) have changed: where each element is, and how many that may not be
    // reversed come before each position.
    void place(std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
            position_[order_[k].element] = static_cast<uint32_t>(k);
            fixed_before_[k + 1] = fixed_before_[k] + (reversible(order_[k].element) ? 0 : 1);
        }
    }

    bool all_reversible(std::size_t lo, std::size_t hi) const {
        return fixed_before_[hi + 1] == fixed_before_[lo];
    }

    void find_neighbours() {
        std::vector<End> ends;
        for (uint32_t i = 0; i < ids_.size(); ++i) {
            ends.emplace_back(index_point(element(i).start), 2 * i);
            ends.emplace_back(index_point(element(i).finish), 2 * i + 1);
        }
        EndTree tree(ends.begin(), ends.end());
        neighbours_.assign(ends.size() * kNeighbours, kNone);
        std::vector<End> found;
        for (const End& end : ends) {
            found.clear();
            tree.query(bgi::nearest(end.first, kNeighbours + 2), std::back_inserter(found));
            std::sort(found.begin(), found.end(), [&](const End& a, const End& b) {
                return bg::comparable_distance(a.first, end.first) <
                       bg::comparable_distance(b.first, end.first);
            });
            std::size_t n = 0;
            for (const End& f : found) {
                if (f.second / 2 != end.second / 2 && n < kNeighbours) {
                    neighbours_[end.second * kNeighbours + n++] = f.second;
                }
            }
        }
    }

    // Tries the moves that join the exit at position i to one of its nearest ends.
    bool improve_after(std::size_t i) {
        Point out = exit(i);
        double next_now = leg(out, next_entry(i));
        uint32_t code = exit_code(i);
        for (std::size_t k = 0; k < kNeighbours; ++k) {
            uint32_t q = neighbours_[code * kNeighbours + k];
            if (q == kNone) {
                break;
            }
            uint32_t other = q / 2;
            std::size_t j = position_[other];
            double joined = distance(out, end_point(q));
            if (joined + kShorter >= next_now) {
                continue;
            }
            bool q_is_exit = ((q & 1) != 0) != order_[j].reversed;
            if (j > i && q_is_exit && all_reversible(i + 1, j)) {
                double after_now = leg(exit(j), next_entry(j));
                double after_new = leg(entry(i + 1), next_entry(j));
                if (joined + after_new - next_now - after_now < -kShorter) {
                    reverse(i + 1, j);
                    return true;
                }
            }
            bool enter_at_start = (q & 1) == 0;
            if (j != i + 1 && (enter_at_start || reversible(other)) && move_gain(i, j, q) > 0) {
                move(j, i, !enter_at_start);
                return true;
            }
        }
        return false;
    }

    // How much shorter the tour is with the element at position j moved to follow position
    // i, entered at its end q.
    double move_gain(std::size_t i, std::size_t j, uint32_t q) const {
        Point before = j > 0 ? exit(j - 1) : from_;
        std::optional<Point> after = next_entry(j);
        double removed = distance(before, entry(j)) + leg(exit(j), after) - leg(before, after);
        const Element& e = element(order_[j].element);
        Point leave = (q & 1) == 0 ? e.finish : e.start;
        std::optional<Point> then = next_entry(i);
        double added = distance(exit(i), end_point(q)) + leg(leave, then) - leg(exit(i), then);
        return removed - added - kShorter;
    }

    void reverse(std::size_t lo, std::size_t hi) {
        std::reverse(order_.begin() + static_cast<long>(lo),
                     order_.begin() + static_cast<long>(hi) + 1);
        for (std::size_t k = lo; k <= hi; ++k) {
            order_[k].reversed = !order_[k].reversed;
        }
        place(lo, hi + 1);
    }

    void move(std::size_t j, std::size_t i, bool reversed) {
        Visit v{order_[j].element, reversed};
        order_.erase(order_.begin() + static_cast<long>(j));
        std::size_t at = i < j ? i + 1 : i;
        order_.insert(order_.begin() + static_cast<long>(at), v);
        place(std::min(j, at), std::max(j, at) + 1);
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    const Section& section_;
    const std::vector<uint32_t>& ids_;
    Point from_;
    std::optional<Point> to_;
    bool allow_reverse_;
    std::vector<Visit> order_;  // elements as indices in ids_
    std::vector<uint32_t> position_;
    std::vector<uint32_t> fixed_before_;
    std::vector<uint32_t> neighbours_;
};

}  // namespace

double travel_length(const Section& section, const std::vector<Visit>& order, Point from) {
    double total = 0;
    Point at = from;
    for (const Visit& v : order) {
        const Element& e = section.elements[v.element];
        total += distance(at, v.reversed ? e.finish : e.start);
        at = v.reversed ? e.start : e.finish;
    }
    return total;
}

std::vector<Visit> plan_travel(const Section& section, const std::vector<uint32_t>& elements,
                               Point from, std::optional<Point> to, bool allow_reverse,
                               Deadline deadline) {
    Tour written(section, elements, from, to, false);
    written.input_order();
    bool all_finite = finite(from) && (!to || finite(*to));
    for (uint32_t id : elements) {
        all_finite =
            all_finite && finite(section.elements[id].start) && finite(section.elements[id].finish);
    }
    if (elements.empty() || !all_finite) {
        return written.visits();
    }
    Tour tour(section, elements, from, to, allow_reverse);
    tour.nearest_neighbour();
    tour.improve(deadline);
    return tour.length() < written.length() ? tour.visits() : written.visits();
}

}  // namespace rdgl::optimise
