// The order of the pens.
//
// The elements that others must stay above form a graph from earlier to later ones (of
// different pens). An order of batches is taken greedily: while the pen in hand has elements
// whose predecessors are all drawn, they make one batch; then another pen is chosen among
// those with such elements. Elements of one pen never wait on each other, so a batch takes
// all of its pen's ready elements at once.
#include "optimise/pen_order.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace rdgl::optimise {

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

std::vector<Batch> greedy(const Section& section, Choice choice) {
    const std::vector<Element>& elements = section.elements;
    std::vector<uint32_t> waiting(elements.size(), 0);
    std::vector<uint32_t> first_after(elements.size() + 1, 0);
    for (const auto& [earlier, later] : section.on_top) {
        ++waiting[later];
        ++first_after[earlier + 1];
    }
    for (std::size_t i = 1; i < first_after.size(); ++i) {
        first_after[i] += first_after[i - 1];
    }
    std::vector<uint32_t> after(section.on_top.size());
    std::vector<uint32_t> fill(first_after.begin(), first_after.end() - 1);
    for (const auto& [earlier, later] : section.on_top) {
        after[fill[earlier]++] = later;
    }
    // Ready elements by pen, each list in the input's order.
    std::map<int, std::vector<uint32_t>> ready;
    for (uint32_t i = 0; i < elements.size(); ++i) {
        if (waiting[i] == 0) {
            ready[elements[i].pen].push_back(i);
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
                if (choice == Choice::most_ready && a.second.size() != b.second.size()) {
                    return a.second.size() > b.second.size();
                }
                return a.second.front() < b.second.front();
            };
            found = ready.begin();
            for (auto it = ready.begin(); it != ready.end(); ++it) {
                if (better(*it, *found)) {
                    found = it;
                }
            }
            pen = found->first;
        }
        Batch batch{pen, std::move(found->second)};
        ready.erase(found);
        std::vector<uint32_t> freed;
        for (uint32_t e : batch.elements) {
            for (uint32_t k = first_after[e]; k < first_after[e + 1]; ++k) {
                if (--waiting[after[k]] == 0) {
                    freed.push_back(after[k]);
                }
            }
        }
        std::sort(freed.begin(), freed.end());
        for (uint32_t e : freed) {
            std::vector<uint32_t>& list = ready[elements[e].pen];
            list.insert(std::upper_bound(list.begin(), list.end(), e), e);
        }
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

std::vector<Batch> pen_batches(const Section& section, bool group_by_pen) {
    std::vector<Batch> best = input_runs(section);
    if (!group_by_pen || section.keep_order || section.elements.empty()) {
        return best;
    }
    std::map<int, bool> pens;
    for (const Element& e : section.elements) {
        pens[e.pen] = true;
        if (pens.size() > kMostPensTried) {
            return best;
        }
    }
    for (Choice choice : {Choice::most_ready, Choice::first_in_input}) {
        std::vector<Batch> tried = greedy(section, choice);
        if (changes(tried, section.pen) < changes(best, section.pen)) {
            best = std::move(tried);
        }
    }
    return best;
}

}  // namespace rdgl::optimise
