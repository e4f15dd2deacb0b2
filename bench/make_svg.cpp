// An SVG drawing of strokes for svg2rd's benchmark, as generative code writes one: random
// walks of straight and curved steps of up to 5 mm over an A3 page, in six colours, each its
// own path element, until the file reaches the size asked for; from a fixed seed.
//
// Usage: make_svg OUTPUT MEGABYTES [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_svg OUTPUT MEGABYTES [SEED]\n");
        return 2;
    }
    double megabytes = std::atof(argv[2]);
    unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || !(megabytes > 0)) {
        std::fprintf(stderr, "make_svg: cannot write %s\n", argv[1]);
        return 1;
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> across(10, 410), down(10, 287), step(-5, 5), bend(-3, 3),
        chance(0, 1);
    std::uniform_int_distribution<int> steps(3, 30), colour(0, 5);
    const char* colours[] = {"#000000", "#ff0000", "#0000ff", "#00a000", "#c0c000", "#ff00ff"};
    long written = std::fprintf(out,
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"420mm\" "
                                "height=\"297mm\" viewBox=\"0 0 420 297\">\n");
    const long target = static_cast<long>(megabytes * 1e6);
    while (written < target) {
        double x = across(random), y = down(random);
        char piece[160];
        std::snprintf(piece, sizeof piece, "M%.2f,%.2f", x, y);
        std::string d = piece;
        for (int i = steps(random); i > 0; --i) {
            double nx = x + step(random), ny = y + step(random);
            if (chance(random) < 0.3) {
                std::snprintf(piece, sizeof piece, " C%.2f,%.2f %.2f,%.2f %.2f,%.2f",
                              x + bend(random), y + bend(random), nx + bend(random),
                              ny + bend(random), nx, ny);
            } else {
                std::snprintf(piece, sizeof piece, " L%.2f,%.2f", nx, ny);
            }
            d += piece;
            x = nx;
            y = ny;
        }
        written += std::fprintf(out,
                                "<path d=\"%s\" stroke=\"%s\" fill=\"none\" "
                                "stroke-width=\"0.3\"/>\n",
                                d.c_str(), colours[colour(random)]);
    }
    std::fprintf(out, "</svg>\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
