// Plotter streams for the optimiser's benchmark, from a fixed seed, over an A3 page, in PENS
// pens taken in random order (as a graphing program writes each element with its own pen):
//
//   strokes  N strokes of up to 5 mm in random directions
//   hatch    N hatch lines 0.5 mm apart across the page's rectangles, each rectangle a pen
//   stipple  N dots (a pen put down and lifted at one point)
//   labels   N labels of one to three letters
//   path     one polyline of N long segments between random points, in one pen
//
// Usage: make_strokes OUTPUT N PENS [SEED] [KIND]      (KIND strokes unless given)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 16800;   // 420 mm
constexpr int kHeight = 11880;  // 297 mm

struct Writer {
    std::FILE* out;
    int current = 0;
    void pen(int p) {
        if (p != current) {
            std::fprintf(out, "SP%d;\r\n", p);
            current = p;
        }
    }
};

void strokes(Writer& w, std::mt19937& random, long n, int pens) {
    std::uniform_int_distribution<int> x(0, kWidth);
    std::uniform_int_distribution<int> y(0, kHeight);
    std::uniform_int_distribution<int> step(-140, 140);  // up to 5 mm either way
    std::uniform_int_distribution<int> pen(1, pens);
    for (long i = 0; i < n; ++i) {
        w.pen(pen(random));
        int x0 = x(random);
        int y0 = y(random);
        std::fprintf(w.out, "PU%d,%d;\r\nPD%d,%d;\r\n", x0, y0, x0 + step(random),
                     y0 + step(random));
    }
}

// Rectangles of 40 hatch lines each, at random places and sizes, the lines drawn one way
// (as a program that hatches writes them).
void hatch(Writer& w, std::mt19937& random, long n, int pens) {
    std::uniform_int_distribution<int> x(0, kWidth - 2000);
    std::uniform_int_distribution<int> y(0, kHeight - 800);
    std::uniform_int_distribution<int> size(200, 2000);
    std::uniform_int_distribution<int> pen(1, pens);
    for (long i = 0; i < n;) {
        w.pen(pen(random));
        int x0 = x(random);
        int y0 = y(random);
        int length = size(random);
        for (int k = 0; k < 40 && i < n; ++k, ++i) {
            std::fprintf(w.out, "PU%d,%d;\r\nPD%d,%d;\r\n", x0, y0 + 20 * k, x0 + length,
                         y0 + 20 * k);
        }
    }
}

void stipple(Writer& w, std::mt19937& random, long n, int pens) {
    std::uniform_int_distribution<int> x(0, kWidth);
    std::uniform_int_distribution<int> y(0, kHeight);
    std::uniform_int_distribution<int> pen(1, pens);
    for (long i = 0; i < n; ++i) {
        w.pen(pen(random));
        std::fprintf(w.out, "PU%d,%d;\r\nPD;\r\nPU;\r\n", x(random), y(random));
    }
}

void labels(Writer& w, std::mt19937& random, long n, int pens) {
    std::uniform_int_distribution<int> x(0, kWidth - 400);
    std::uniform_int_distribution<int> y(0, kHeight - 200);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> letters(1, 3);
    std::uniform_int_distribution<int> pen(1, pens);
    std::fputs("SI0.19,0.27;\r\n", w.out);
    for (long i = 0; i < n; ++i) {
        w.pen(pen(random));
        std::string text;
        for (int k = letters(random); k > 0; --k) {
            text += static_cast<char>(letter(random));
        }
        std::fprintf(w.out, "PU%d,%d;\r\nLB%s\x03\r\n", x(random), y(random), text.c_str());
    }
}

void path(Writer& w, std::mt19937& random, long n) {
    std::uniform_int_distribution<int> x(0, kWidth);
    std::uniform_int_distribution<int> y(0, kHeight);
    w.pen(1);
    std::fputs("PU0,0;\r\n", w.out);
    for (long i = 0; i < n; ++i) {
        std::fprintf(w.out, i % 8 == 0 ? "PD%d,%d" : ",%d,%d", x(random), y(random));
        if (i % 8 == 7 || i + 1 == n) {
            std::fputs(";\r\n", w.out);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_strokes OUTPUT N PENS [SEED] [KIND]\n");
        return 2;
    }
    long n = std::atol(argv[2]);
    int pens = std::atoi(argv[3]);
    unsigned seed = argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1;
    std::string kind = argc > 5 ? argv[5] : "strokes";
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || n < 0 || pens < 1) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937 random(seed);
    Writer w{out};
    std::fputs("IN;\r\nPA;\r\nVS10;\r\n", out);
    if (kind == "strokes") {
        strokes(w, random, n, pens);
    } else if (kind == "hatch") {
        hatch(w, random, n, pens);
    } else if (kind == "stipple") {
        stipple(w, random, n, pens);
    } else if (kind == "labels") {
        labels(w, random, n, pens);
    } else if (kind == "path") {
        path(w, random, n);
    } else {
        std::fprintf(stderr, "make_strokes: no kind '%s'\n", kind.c_str());
        return 2;
    }
    std::fputs("PU0,0;\r\nSP0;\r\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
