// The order of the pens.
//
// The elements that others must stay above form a graph from earlier to later ones (of
// different pens). Where it is small enough, it is found once, on the processor's threads,
// and kept as each element's list of the later ones it touches, each once, for every order
// tried; where it is not (a dense plot may have thousands for each element), it is found
// again from the shapes, holding none of it: how many pairs each element waits on, at the
// start, and which elements each one drawn frees. An order of batches is taken greedily:
// while the pen in hand has elements whose predecessors are all drawn, they make one batch;
// then another pen is chosen among those with such elements. Elements of one pen never wait
// on each other, so a batch takes all of its pen's ready elements at once.
#include "optimise/pen_order.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <utility>

#include "optimise/plot_reading.hpp"

namespace zmf::optimise {

namespace {

// The input's own runs of one pen: always a valid order.
std::vector<Batch> input_runs(const Section& section) {
    std::vector<Batch> batches;
    for (uint32_t i = 0; i < section.elements.size(); ++i) {
        int pen = section.elements[i].pen;
        if (batches.empty() || batches.back().pen != pen) {
            batches.push_back({pen, {}});
        }
        batches.back().elements.push_back(i);
    }
    return batches;
}

enum class Choice { most_ready, first_in_input };

// Pens beyond which the greedy orders are not tried (each choice looks at every pen).
constexpr std::size_t kMostPensTried = 256;
// Elements beyond which only the first greedy order is tried.
constexpr std::size_t kMostForBothChoices = 200'000;
// The graph is kept where it has no more than this many edges for each shape, or this many
// in all, whichever is more: four bytes each, next to the shapes' and the grid's sixty.
constexpr std::size_t kMostEdgesPerShape = 4;
constexpr std::size_t kMostEdges = 4'000'000;

// The graph of what must stay after what: for each element, the later elements of other pens
// that its shapes touch, each once (later[first[e]] to later[first[e + 1]]).
struct Successors {
    std::vector<uint64_t> first;
    std::vector<uint32_t> later;
};

// What touches what in a section, found again from its shapes when it is asked: for each
// element, how many of its pieces' pairs with earlier elements' pieces of other pens touch;
// and, for an element drawn, the later elements its pieces touch (as often).
class Touching {
  public:
    Touching(const Section& section, const rdgl::PenTable& pens)
        : section_(section),
          pens_(pens),
          grid_(section.shapes, widest_reading_reach(pens), -1),
          first_shape_(section.elements.size() + 1, 0) {
        // The owners go up with the shapes: each element's shapes are one run.
        const std::vector<uint32_t>& owners = section.shape_owners;
        std::size_t k = 0;
        for (std::size_t e = 0; e < first_shape_.size(); ++e) {
            while (k < owners.size() && owners[k] < e) {
                ++k;
            }
            first_shape_[e] = static_cast<uint32_t>(k);
        }
    }

    std::vector<uint32_t> waiting() const {
        std::vector<uint32_t> counts(section_.elements.size(), 0);
        grid_.each_pair([&](const Piece& earlier, const Piece& later, unsigned) {
            if (within_reach(earlier, later, reach(earlier, later))) {
                std::atomic_ref<uint32_t>(counts[later.group])
                    .fetch_add(1, std::memory_order_relaxed);
            }
        });
        return counts;
    }

    // The graph whole, found on the processor's threads, or nothing where it would have
    // more than `most` edges.
    std::optional<Successors> successors(std::size_t most) const {
        std::size_t count = section_.elements.size();
        // Each part of the elements keeps its own lists, in the elements' order.
        struct alignas(64) Part {
            std::vector<uint32_t> sizes;
            std::vector<uint32_t> later;
        };
        std::size_t parts = std::min<std::size_t>(std::max<std::size_t>(count, 1), 256);
        std::vector<Part> found(parts);
        std::atomic<std::size_t> edges{0};
        std::atomic<bool> too_many{false};
        share_out(parts, 2, [&](std::size_t begin, std::size_t end, unsigned) {
            std::vector<uint32_t> own;
            // The elements found for this one so far, as bits: a pair of pieces of one found
            // already needs no exact test.
            std::vector<uint64_t> seen((count + 63) / 64, 0);
            auto unseen = [&](uint32_t later) {
                return (seen[later / 64] >> (later % 64) & 1) == 0;
            };
            for (std::size_t part = begin; part < end && !too_many; ++part) {
                Part& p = found[part];
                for (std::size_t e = count * part / parts; e < count * (part + 1) / parts; ++e) {
                    own.clear();
                    later_touched(static_cast<uint32_t>(e), unseen, [&](uint32_t later) {
                        seen[later / 64] |= uint64_t{1} << (later % 64);
                        own.push_back(later);
                    });
                    for (uint32_t later : own) {
                        seen[later / 64] = 0;
                    }
                    std::sort(own.begin(), own.end());
                    if (edges.fetch_add(own.size()) + own.size() > most) {
                        too_many = true;
                        return;
                    }
                    p.sizes.push_back(static_cast<uint32_t>(own.size()));
                    p.later.insert(p.later.end(), own.begin(), own.end());
                }
            }
        });
        if (too_many) {
            return std::nullopt;
        }
        Successors graph;
        graph.first.reserve(count + 1);
        graph.later.reserve(edges);
        graph.first.push_back(0);
        for (Part& p : found) {
            for (uint32_t size : p.sizes) {
                graph.first.push_back(graph.first.back() + size);
            }
            graph.later.insert(graph.later.end(), p.later.begin(), p.later.end());
            p = {};
        }
        return graph;
    }

    // Calls each(later) for each pair of the element's pieces and a later element's that
    // touch, where wanted(later): as often as the pairs.
    template <typename Wanted, typename Each>
    void later_touched(uint32_t element, Wanted&& wanted, Each&& each) const {
        uint32_t first = first_shape_[element];
        uint32_t end = first_shape_[element + 1];
        for (uint32_t s = first; s < end; ++s) {
            grid_.later_near(s, element, [&](const Piece& own, const Piece& later) {
                if (wanted(later.group) && within_reach(own, later, reach(own, later))) {
                    each(later.group);
                }
            });
        }
    }

    // Elements in the order of the cells where they begin (those without shapes first).
    void in_cell_order(std::vector<uint32_t>& elements) const {
        if (grid_.one_pen()) {
            return;
        }
        std::vector<std::pair<std::size_t, uint32_t>> keyed;
        keyed.reserve(elements.size());
        for (uint32_t e : elements) {
            keyed.emplace_back(first_shape_[e] < first_shape_[e + 1]
                                   ? grid_.cell_of_shape(first_shape_[e]) + 1
                                   : 0,
                               e);
        }
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t k = 0; k < elements.size(); ++k) {
            elements[k] = keyed[k].second;
        }
    }

  private:
    double reach(const Piece& a, const Piece& b) const {
        return reading_reach(pens_, a.pen, b.pen);
    }

    const Section& section_;
    const rdgl::PenTable& pens_;
    PieceGrid grid_;
    std::vector<uint32_t> first_shape_;  // per element, its first shape (and one past the last)
};

// Frees what waits on the elements drawn, calling freed(element) for each that waits no
// longer: from the graph where it is kept, else found again from the shapes.
template <typename Freed>
void free_after(const std::vector<uint32_t>& drawn, const Touching& touching,
                const Successors* graph, std::vector<uint32_t>& waiting, Freed&& freed) {
    if (graph != nullptr) {
        for (uint32_t e : drawn) {
            for (uint64_t k = graph->first[e]; k < graph->first[e + 1]; ++k) {
                uint32_t later = graph->later[k];
                if (--waiting[later] == 0) {
                    freed(later);
                }
            }
        }
        return;
    }
    std::vector<uint32_t> in_cells = drawn;
    touching.in_cell_order(in_cells);
    // On threads of their own for a large batch: each frees what waits on it alone.
    struct alignas(64) Part {  // a cache line each: the threads share none
        std::vector<uint32_t> elements;
    };
    std::vector<Part> freed_by(worker_threads());
    share_out(in_cells.size(), 96, [&](std::size_t begin, std::size_t end, unsigned thread) {
        for (std::size_t k = begin; k < end; ++k) {
            touching.later_touched(
                in_cells[k], [](uint32_t) { return true; },
                [&](uint32_t later) {
                    if (std::atomic_ref<uint32_t>(waiting[later])
                            .fetch_sub(1, std::memory_order_relaxed) == 1) {
                        freed_by[thread].elements.push_back(later);
                    }
                });
        }
    });
    for (const Part& part : freed_by) {
        for (uint32_t e : part.elements) {
            freed(e);
        }
    }
}

std::vector<Batch> greedy(const Section& section, const Touching& touching, const Successors* graph,
                          std::vector<uint32_t> waiting, Choice choice) {
    const std::vector<Element>& elements = section.elements;
    // Ready elements by pen, in no order, and the first of them in the input.
    struct Ready {
        std::vector<uint32_t> elements;
        uint32_t first = UINT32_MAX;
        void add(uint32_t e) {
            elements.push_back(e);
            first = std::min(first, e);
        }
    };
    std::map<int, Ready> ready;
    for (uint32_t i = 0; i < elements.size(); ++i) {
        if (waiting[i] == 0) {
            ready[elements[i].pen].add(i);
        }
    }
    std::vector<Batch> batches;
    // Where the pen in hand is not known, or an element must stay first, the input's first
    // pen is the first taken: the output's first SP is the input's.
    int pen = section.pen == -1 || section.first_stays_first ? elements.front().pen : section.pen;
    while (!ready.empty()) {
        auto found = ready.find(pen);
        if (found == ready.end()) {
            auto better = [&](const auto& a, const auto& b) {
                if (choice == Choice::most_ready &&
                    a.second.elements.size() != b.second.elements.size()) {
                    return a.second.elements.size() > b.second.elements.size();
                }
                return a.second.first < b.second.first;
            };
            found = ready.begin();
            for (auto it = ready.begin(); it != ready.end(); ++it) {
                if (better(*it, *found)) {
                    found = it;
                }
            }
            pen = found->first;
        }
        Batch batch{pen, std::move(found->second.elements)};
        ready.erase(found);
        std::sort(batch.elements.begin(), batch.elements.end());
        free_after(batch.elements, touching, graph, waiting,
                   [&](uint32_t e) { ready[elements[e].pen].add(e); });
        batches.push_back(std::move(batch));
    }
    return batches;
}

// Pen changes that an order of batches makes, the first pick-up counted as the plotter
// model counts it.
std::size_t changes(const std::vector<Batch>& batches, int first_pen) {
    std::size_t count = 0;
    int pen = first_pen;
    for (const Batch& b : batches) {
        count += b.pen != pen ? 1 : 0;
        pen = b.pen;
    }
    return count;
}

}  // namespace

std::vector<Batch> pen_batches(const Section& section, bool group_by_pen,
                               const rdgl::PenTable& pens, bool keep_graph) {
    std::vector<Batch> best = input_runs(section);
    if (!group_by_pen || section.keep_order || section.elements.empty()) {
        return best;
    }
    std::map<int, bool> used;
    for (const Element& e : section.elements) {
        used[e.pen] = true;
        if (used.size() > kMostPensTried) {
            return best;
        }
    }
    Touching touching(section, pens);
    std::optional<Successors> graph;
    if (keep_graph) {
        graph =
            touching.successors(std::max(kMostEdges, kMostEdgesPerShape * section.shapes.size()));
    }
    std::vector<uint32_t> waiting;
    if (graph) {
        waiting.assign(section.elements.size(), 0);
        for (uint32_t later : graph->later) {
            ++waiting[later];
        }
    } else {
        waiting = touching.waiting();
    }
    // A large section tries the first choice only: each costs a pass over what touches.
    std::vector<Choice> choices = {Choice::most_ready};
    if (section.elements.size() <= kMostForBothChoices) {
        choices.push_back(Choice::first_in_input);
    }
    for (Choice choice : choices) {
        std::vector<Batch> tried =
            greedy(section, touching, graph ? &*graph : nullptr, waiting, choice);
        if (changes(tried, section.pen) < changes(best, section.pen)) {
            best = std::move(tried);
        }
    }
    return best;
}

}  // namespace zmf::optimise
