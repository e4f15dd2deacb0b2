// The dashes along a polyline.
#include "svg/dashes.hpp"

#include <cmath>

namespace zmf::svg {

bool draws_dashes(const DashPattern& pattern) {
    double sum = 0;
    for (double l : pattern.lengths) {
        if (!(std::isfinite(l) && l >= 0)) {
            return false;
        }
        sum += l;
    }
    return sum > 0 && std::isfinite(sum) && std::isfinite(pattern.offset);
}

long dash_polyline(const Polyline& line, const DashPattern& pattern, const Matrix& to_user,
                   bool dots, long point_budget, std::vector<Polyline>& out) {
    std::vector<double> lengths = pattern.lengths;
    if (lengths.size() % 2 == 1) {
        lengths.insert(lengths.end(), pattern.lengths.begin(), pattern.lengths.end());
    }
    double period = 0;
    for (double l : lengths) {
        period += l;
    }
    // Where the pattern stands at the line's start: which entry, and how much of it is left.
    double into = std::fmod(pattern.offset, period);
    if (into < 0) {
        into += period;
    }
    // The first entry that the start falls within (a rounding that walks past the end of the
    // pattern starts it afresh).
    std::size_t entry = 0;
    std::size_t dots_at_start = 0;
    for (std::size_t walked = 0; !(into < lengths[entry]); ++walked) {
        // An "on" entry of no length right at the start is a dot there.
        dots_at_start += into == 0 && lengths[entry] == 0 && entry % 2 == 0;
        into -= lengths[entry];
        entry = (entry + 1) % lengths.size();
        if (walked > 2 * lengths.size()) {
            into = 0;
        }
    }
    double left = lengths[entry] - into;

    std::vector<Vec> points = line.points;
    if (line.closed && !points.empty() && !(points.front() == points.back())) {
        points.push_back(points.front());
    }
    std::size_t first_dash = out.size();
    bool starts_on = entry % 2 == 0;
    bool open_dash = false;
    auto on = [&] { return entry % 2 == 0; };
    auto begin_dash = [&](Vec at) {
        out.push_back({{at}, false});
        open_dash = true;
        --point_budget;
    };
    auto advance_entry = [&](Vec at) {
        // Ends the entry at `at`, and any entries of no length after it (a dot where an "on"
        // entry has no length).
        if (on() && open_dash) {
            open_dash = false;
        }
        entry = (entry + 1) % lengths.size();
        left = lengths[entry];
        while (left == 0) {
            if (on() && dots) {
                out.push_back({{at}, false});
                --point_budget;
            }
            entry = (entry + 1) % lengths.size();
            left = lengths[entry];
        }
    };
    if (dots && !points.empty() && dots_at_start > 0) {
        out.push_back({{points.front()}, false});
        --point_budget;
    }
    if (!points.empty() && on()) {
        begin_dash(points.front());
    }
    for (std::size_t i = 1; i < points.size() && point_budget > 0; ++i) {
        Vec from = points[i - 1];
        Vec to = points[i];
        double step = length(to_user.apply_linear(to - from));
        if (!(step > 0)) {
            continue;
        }
        double done = 0;  // of this step, in user units
        while (step - done > left && point_budget > 0) {
            done += left;
            Vec at = from + (done / step) * (to - from);
            if (on()) {
                out.back().points.push_back(at);
                --point_budget;
            }
            advance_entry(at);
            if (on()) {
                begin_dash(at);
            }
        }
        left -= step - done;
        if (on() && open_dash) {
            out.back().points.push_back(to);
            --point_budget;
        }
    }
    // A closed line whose first and last dashes meet at its start draws them as one.
    if (line.closed && starts_on && open_dash && out.size() > first_dash + 1) {
        Polyline& last = out.back();
        Polyline& first = out[first_dash];
        last.points.insert(last.points.end(), first.points.begin() + 1, first.points.end());
        first.points = std::move(last.points);
        out.pop_back();
    }
    return point_budget;
}

}  // namespace zmf::svg
