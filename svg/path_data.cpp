// Path data read and flattened.
#include "svg/path_data.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "svg/flattening.hpp"

namespace zmf::svg {

namespace {

// Reads path data in one pass: a cursor hands out command letters and numbers, and each command
// with its set of numbers adds points to the last polyline or starts a new one. The current point
// and the subpath's start stay in the path's own units, while stored points are already
// transformed. A flag tells whether the last polyline may still grow. Points are charged to the
// budget as they are added, and the budget is checked after each command.
bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\n' || c == '\t' || c == '\r';
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip() {
        while (at_ < text_.size() && is_separator(text_[at_])) {
            ++at_;
        }
    }
    bool done() {
        skip();
        return at_ >= text_.size();
    }
    // The next command letter, if the next thing is one.
    char command() {
        skip();
        if (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
            return text_[at_++];
        }
        // Nothing but separators has been consumed here, so the caller can still read a number
        // from the same place.
        return 0;
    }
    bool next_is_number() {
        skip();
        return at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.');
    }
    bool number(double& value) {
        skip();
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        // std::from_chars takes no leading plus sign, so it is stepped over first.
        if (begin < end && *begin == '+') {
            ++begin;
        }
        // Reading stops at the first character that cannot belong to the number, so "10-5" gives
        // 10 and then -5 with no separator between.
        auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
        // std::from_chars also accepts "inf" and "nan", hence the second test. On failure the
        // cursor stays at the number's start, which is the place the error message gives.
        if (error != std::errc{} || !std::isfinite(value)) {
            return false;
        }
        at_ = static_cast<std::size_t>(stop - text_.data());
        return true;
    }
    std::size_t at() const { return at_; }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

zmf::io::Status read_path_data(std::string_view d, const Matrix& transform, double tolerance,
                               long& point_budget, std::vector<Polyline>& out) {
    Reader reader(d);
    Vec current{};  // in the path's own units
    Vec start{};
    bool open = false;  // a subpath is being drawn: out.back() is it
    char last = 0;
    auto wrong = [&](std::string_view what) {
        return zmf::io::Status::failure("path data " + std::string(what) + " at character " +
                                        std::to_string(reader.at()));
    };
    // A subpath of a move alone draws nothing (cairo ends each closed path with one).
    auto drop_lone_move = [&] {
        // The point goes back to the budget, so a lone move costs nothing.
        if (open && out.back().points.size() == 1 && !out.back().closed) {
            out.pop_back();
            ++point_budget;
        }
    };
    auto begin_at = [&](Vec p) {
        drop_lone_move();
        out.push_back({{transform.apply(p)}, false});
        --point_budget;
        open = true;
    };
    while (!reader.done()) {
        char c = reader.command();
        if (c == 0) {
            // Numbers go on with the command before them; after M, they are lines.
            if (last == 0 || last == 'Z' || !reader.next_is_number()) {
                return wrong("has something other than M, L, C or Z");
            }
            c = last == 'M' ? 'L' : last;
        }
        std::array<double, 6> n{};
        // Lower-case letters get -1 too, so relative commands are refused.
        int count = c == 'M' || c == 'L' ? 2 : c == 'C' ? 6 : c == 'Z' ? 0 : -1;
        if (count < 0) {
            return wrong("has a command other than M, L, C or Z");
        }
        for (int i = 0; i < count; ++i) {
            if (!reader.number(n[static_cast<std::size_t>(i)])) {
                return wrong("lacks a number, or has one that is not finite,");
            }
        }
        if (c == 'M') {
            current = start = {n[0], n[1]};
            begin_at(current);
        } else if (c == 'Z') {
            // In "M 1 1 L 2 1 Z Z" the second Z makes a dot at 1,1.
            if (!open) {
                begin_at(current);
            }
            out.back().closed = true;
            current = start;
            open = false;
        } else {
            // After Z, a line or curve without a move opens a new subpath at the start of the
            // closed one.
            if (!open) {
                begin_at(current);
            }
            std::vector<Vec>& points = out.back().points;
            // Taken after begin_at, which has already charged its own point.
            std::size_t before = points.size();
            if (c == 'L') {
                current = {n[0], n[1]};
                points.push_back(transform.apply(current));
            } else {
                // The last stored point is already transformed, so only the other three are
                // transformed here.
                Cubic curve{points.back(), transform.apply({n[0], n[1]}),
                            transform.apply({n[2], n[3]}), transform.apply({n[4], n[5]})};
                current = {n[4], n[5]};
                flatten_cubic(curve, tolerance, points);
            }
            point_budget -= static_cast<long>(points.size() - before);
        }
        if (point_budget < 0) {
            return zmf::io::Status::failure("too many points");
        }
        // Holds L after an implied line, so further pairs after M go on as lines.
        last = c;
    }
    drop_lone_move();
    return zmf::io::Status();
}

}  // namespace zmf::svg
