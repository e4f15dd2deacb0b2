// The optimiser's benchmark of tours, on a stream of one pen: the pen-up travel of a plain
// greedy nearest-neighbour tour with reversal, and of the best tour that a long local search
// finds (2-opt and moves of runs of one to three elements, over every pair, from many
// perturbed starts), each written as rdglopt writes a stream and measured by the plotter
// model as rdglopt --report measures it. The search is this benchmark's own, apart from the
// optimiser's.
//
// Usage: tours STREAM [SECONDS]      (the search's time, 20 s unless given)
// Prints: "greedy METRES best METRES" (the pen-up travel in metres; the best "nan" for a
// stream of more than 300 elements, which the search is not for).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "optimise/drawing_check.hpp"
#include "optimise/plot_reading.hpp"
#include "optimise/stream_writing.hpp"

namespace {

using zmf::rdgl::Point;
using namespace zmf::optimise;

double dist(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Problem {
    Point from;
    std::optional<Point> to;
    std::vector<Point> starts;
    std::vector<Point> finishes;
    std::vector<bool> reversible;
};

struct Step {
    uint32_t element;
    bool reversed;
};

Point entry(const Problem& p, Step s) {
    return s.reversed ? p.finishes[s.element] : p.starts[s.element];
}
Point exit_of(const Problem& p, Step s) {
    return s.reversed ? p.starts[s.element] : p.finishes[s.element];
}

double length(const Problem& p, const std::vector<Step>& tour) {
    double total = 0;
    Point at = p.from;
    for (Step s : tour) {
        total += dist(at, entry(p, s));
        at = exit_of(p, s);
    }
    return p.to ? total + dist(at, *p.to) : total;
}

// From where the pen is, the nearest way into an element not yet drawn, over all of them.
std::vector<Step> greedy(const Problem& p) {
    std::size_t n = p.starts.size();
    std::vector<bool> taken(n, false);
    std::vector<Step> tour;
    Point at = p.from;
    for (std::size_t k = 0; k < n; ++k) {
        double best = INFINITY;
        Step chosen{0, false};
        for (uint32_t i = 0; i < n; ++i) {
            if (taken[i]) {
                continue;
            }
            if (double d = dist(at, p.starts[i]); d < best) {
                best = d;
                chosen = {i, false};
            }
            if (p.reversible[i]) {
                if (double d = dist(at, p.finishes[i]); d < best) {
                    best = d;
                    chosen = {i, true};
                }
            }
        }
        taken[chosen.element] = true;
        tour.push_back(chosen);
        at = exit_of(p, chosen);
    }
    return tour;
}

// 2-opt and Or-opt over every pair, each move's gain worked out from the legs it changes;
// the first that gains is made. Returns false where none gains.
bool improve_once(const Problem& p, std::vector<Step>& tour, double& best) {
    std::size_t n = tour.size();
    auto before = [&](std::size_t k) { return k == 0 ? p.from : exit_of(p, tour[k - 1]); };
    auto after = [&](std::size_t k) -> std::optional<Point> {
        return k + 1 < n ? std::optional<Point>(entry(p, tour[k + 1])) : p.to;
    };
    auto leg = [](Point a, std::optional<Point> b) { return b ? dist(a, *b) : 0.0; };
    auto flippable = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = a; k <= b; ++k) {
            if (!p.reversible[tour[k].element]) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            if (!p.reversible[tour[j].element]) {
                break;
            }
            double gain = dist(before(i), entry(p, tour[i])) + leg(exit_of(p, tour[j]), after(j)) -
                          dist(before(i), exit_of(p, tour[j])) - leg(entry(p, tour[i]), after(j));
            if (gain > 1e-7) {
                std::reverse(tour.begin() + static_cast<long>(i),
                             tour.begin() + static_cast<long>(j) + 1);
                for (std::size_t k = i; k <= j; ++k) {
                    tour[k].reversed = !tour[k].reversed;
                }
                best -= gain;
                return true;
            }
        }
    }
    for (std::size_t len = 1; len <= 3; ++len) {
        for (std::size_t s = 0; s + len <= n; ++s) {
            std::size_t e = s + len - 1;
            for (bool backwards : {false, true}) {
                if (backwards && !flippable(s, e)) {
                    continue;
                }
                Point run_in = backwards ? exit_of(p, tour[e]) : entry(p, tour[s]);
                Point run_out = backwards ? entry(p, tour[s]) : exit_of(p, tour[e]);
                Point in_before = before(s);
                std::optional<Point> out_after = after(e);
                double removed = dist(in_before, entry(p, tour[s])) +
                                 leg(exit_of(p, tour[e]), out_after) - leg(in_before, out_after);
                // After position k, out of the run: from the start (k = none) to the end.
                for (std::size_t slot = 0; slot <= n; ++slot) {
                    // slot: the run goes before tour[slot] (n: at the end).
                    if (slot >= s && slot <= e + 1) {
                        continue;
                    }
                    Point prev = slot == 0 ? p.from : exit_of(p, tour[slot - 1]);
                    std::optional<Point> next =
                        slot < n ? std::optional<Point>(entry(p, tour[slot])) : p.to;
                    double added = dist(prev, run_in) + leg(run_out, next) - leg(prev, next);
                    if (removed - added > 1e-7) {
                        std::vector<Step> run(tour.begin() + static_cast<long>(s),
                                              tour.begin() + static_cast<long>(e) + 1);
                        if (backwards) {
                            std::reverse(run.begin(), run.end());
                            for (Step& r : run) {
                                r.reversed = !r.reversed;
                            }
                        }
                        tour.erase(tour.begin() + static_cast<long>(s),
                                   tour.begin() + static_cast<long>(e) + 1);
                        std::size_t at = slot > e ? slot - len : slot;
                        tour.insert(tour.begin() + static_cast<long>(at), run.begin(), run.end());
                        best -= removed - added;
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// Local search from the greedy tour, then from perturbed copies of the best (a random
// double bridge), until the time is up.
std::vector<Step> best_known(const Problem& p, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<Step> best = greedy(p);
    double best_length = length(p, best);
    while (improve_once(p, best, best_length)) {
    }
    best_length = length(p, best);
    std::mt19937 random(1);
    std::size_t n = best.size();
    while (n >= 8 && std::chrono::steady_clock::now() < deadline) {
        std::vector<Step> tour = best;
        std::vector<std::size_t> cuts;
        for (int k = 0; k < 3; ++k) {
            cuts.push_back(std::uniform_int_distribution<std::size_t>(1, n - 1)(random));
        }
        std::sort(cuts.begin(), cuts.end());
        std::rotate(tour.begin() + static_cast<long>(cuts[0]),
                    tour.begin() + static_cast<long>(cuts[1]),
                    tour.begin() + static_cast<long>(cuts[2]));
        double l = length(p, tour);
        while (std::chrono::steady_clock::now() < deadline && improve_once(p, tour, l)) {
        }
        l = length(p, tour);
        if (l < best_length - 1e-9) {
            best = tour;
            best_length = l;
        }
    }
    return best;
}

double pen_up_metres(const Plot& plot, const std::vector<Step>& tour,
                     const zmf::rdgl::PenTable& pens) {
    std::vector<std::vector<Visit>> orders(plot.sections.size());
    for (std::size_t s = 0; s < plot.sections.size(); ++s) {
        if (plot.sections[s].elements.empty()) {
            continue;
        }
        for (Step step : tour) {
            orders[s].push_back({step.element, step.reversed, 0});
        }
    }
    return drawing_of(write_stream(plot, orders), pens).statistics.pen_up / 40000.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tours STREAM [SECONDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string stream = text.str();
    double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    zmf::rdgl::PenTable pens;
    Plot plot = read_plot(stream, {.pens = pens});
    // One section of elements, of one pen: the cases the search is for.
    const Section* drawn = nullptr;
    for (const Section& section : plot.sections) {
        if (!section.elements.empty()) {
            if (drawn != nullptr) {
                std::fprintf(stderr, "tours: more than one section of elements\n");
                return 1;
            }
            drawn = &section;
        }
    }
    if (drawn == nullptr) {
        std::fprintf(stderr, "tours: no elements\n");
        return 1;
    }
    Problem p;
    p.from = drawn->place.position;
    p.to = drawn->barrier ? drawn->barrier->place.position : plot.final_place.position;
    for (const Element& e : drawn->elements) {
        if (e.pen != drawn->elements.front().pen) {
            std::fprintf(stderr, "tours: more than one pen\n");
            return 1;
        }
        p.starts.push_back(e.start);
        p.finishes.push_back(e.finish);
        p.reversible.push_back(e.reversible);
    }
    // The long search is for cases of up to kLongestSearched elements.
    constexpr std::size_t kLongestSearched = 300;
    double best = p.starts.size() <= kLongestSearched
                      ? pen_up_metres(plot, best_known(p, seconds), pens)
                      : std::nan("");
    std::printf("greedy %.3f best %.3f\n", pen_up_metres(plot, greedy(p), pens), best);
    return 0;
}
