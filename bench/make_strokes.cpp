// A plotter stream of short strokes for the optimiser's benchmark: N strokes of up to 5 mm
// in random directions over an A3 page, in PENS pens taken in random order (as a graphing
// program writes each element with its own pen), from a fixed seed.
//
// Usage: make_strokes OUTPUT STROKES PENS [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_strokes OUTPUT STROKES PENS [SEED]\n");
        return 2;
    }
    long strokes = std::atol(argv[2]);
    int pens = std::atoi(argv[3]);
    unsigned seed = argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || strokes < 0 || pens < 1) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, 16800);      // 420 mm
    std::uniform_int_distribution<int> y(0, 11880);      // 297 mm
    std::uniform_int_distribution<int> step(-140, 140);  // up to 5 mm either way
    std::uniform_int_distribution<int> pen(1, pens);
    std::fputs("IN;\r\nPA;\r\nVS10;\r\n", out);
    int current = 0;
    for (long i = 0; i < strokes; ++i) {
        int p = pen(random);
        if (p != current) {
            std::fprintf(out, "SP%d;\r\n", p);
            current = p;
        }
        int x0 = x(random);
        int y0 = y(random);
        std::fprintf(out, "PU%d,%d;\r\nPD%d,%d;\r\n", x0, y0, x0 + step(random), y0 + step(random));
    }
    std::fputs("PU0,0;\r\nSP0;\r\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
