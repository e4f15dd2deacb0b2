// Writes a large, realistic metafile for the benchmark, of one of three kinds:
//   chart  pages of charts with axes and ticks as line and line-to runs, filled bars, circles,
//          pie wedges, markers, labels in one-byte and Shift_JIS text, and comments;
//   fill   bar charts and pies: filled rectangles, circles and polygons at the default pen
//          width, whose plotter instructions are more than ten times the metafile;
//   text   axes, ticks, captions and labels in one-byte and two-byte text, and comments,
//          with no fills.
//
// Usage: make_metafile output megabytes [seed] [chart|fill|text]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Random {
    uint32_t state;
    int32_t below(int32_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    }
};

// One chart page: mostly lines, line-to runs and labels, as plotted charts are, with a few
// filled shapes (legend boxes, a small pie) among them.
void page(std::string& out, Random& r, long number) {
    char line[256];
    auto put = [&](const char* text) { out += text; };
    std::snprintf(line, sizeof line, "%%,-1,page %ld: quarterly figures,\n", number);
    put(line);
    put("I,0,\nA,3,0,0,0,\nM,2,3000,16000,\nT,2,24000,16000,\nM,2,3000,16000,\nT,2,3000,2000,\n");
    put("F,8,0,0,0,0,0,0,250,0,\n");
    for (int x = 4000; x <= 24000; x += 1000) {
        std::snprintf(line, sizeof line, "L,4,%d,16000,%d,16250,\nM,2,%d,16700,\nS,-1,%d,\n", x, x,
                      x - 200, x / 1000);
        put(line);
    }
    for (int y = 15000; y >= 2000; y -= 1000) {
        std::snprintf(line, sizeof line, "L,4,2750,%d,3000,%d,\nM,2,2000,%d,\nS,-1,%d,\n", y, y,
                      y + 100, (16000 - y) / 100);
        put(line);
    }
    for (int series = 0; series < 3; ++series) {
        std::snprintf(line, sizeof line, "%%,-1,series %d,\nA,3,%d,0,%d,\nM,2,3000,%d,\n",
                      series + 1, series, series + 1, 4000 + r.below(8000));
        put(line);
        for (int x = 3500; x <= 24000; x += 500) {
            std::snprintf(line, sizeof line, "T,2,%d,%d,\n", x, 3000 + r.below(11000));
            put(line);
        }
        for (int m = 0; m < 12; ++m) {
            std::snprintf(line, sizeof line, "P,2,%d,%d,\n", 3500 + m * 1700,
                          3000 + r.below(11000));
            put(line);
        }
    }
    put("A,3,0,0,0,\n");
    for (int b = 0; b < 8; ++b) {
        int x = 3500 + b * 2500;
        std::snprintf(line, sizeof line, "B,5,%d,16000,%d,%d,0,\n", x, x + 1800,
                      4000 + r.below(10000));
        put(line);
    }
    for (int box = 0; box < 3; ++box) {
        std::snprintf(line, sizeof line, "O,1,%d,\nB,5,25500,%d,26000,%d,1,\nM,2,26300,%d,\n",
                      box + 1, 2000 + box * 800, 2500 + box * 800, 2450 + box * 800);
        put(line);
        std::snprintf(line, sizeof line, "S,-1,series %d,\n", box + 1);
        put(line);
    }
    std::snprintf(line, sizeof line, "O,1,%d,\nC,4,28500,9000,%d,1,\nC,4,28500,9000,1000,0,\n",
                  1 + r.below(6), 400 + r.below(600));
    put(line);
    std::snprintf(line, sizeof line,
                  "O,1,2,\nA,3,0,0,2,\nD,13,5,1,28500,9000,28500,8000,%d,%d,%d,%d,28500,9000,\n",
                  29000 + r.below(300), 8100 + r.below(200), 29400 + r.below(100),
                  8600 + r.below(300));
    put(line);
    put("A,3,0,0,0,\nF,8,0,3,0,0,0,0,600,20,\nM,2,5000,1500,\nS,-1,Sales and returns (units),\n");
    put("F,8,0,0,0,0,1,0,500,0,\nM,2,25500,1200,\n");
    // The Shift_JIS words for "sales share".
    put("K,-1,\x94\x84\x8f\xe3\x94\xe4\x97\xa6,\n");
    put("X,-1,PU0,0;\\n\\r,\nE,0,\n");
}

// A page of filled bar charts and pies.
void fill_page(std::string& out, Random& r, long number) {
    char line[256];
    std::snprintf(line, sizeof line, "%%,-1,page %ld: shares,\nI,0,\nA,3,0,0,0,\n", number);
    out += line;
    for (int b = 0; b < 6; ++b) {
        int x = 3000 + b * 3500;
        std::snprintf(line, sizeof line, "O,1,%d,\nB,5,%d,16000,%d,%d,1,\n", 1 + b % 6, x, x + 700,
                      15000 - r.below(1500));
        out += line;
    }
    for (int c = 0; c < 3; ++c) {
        std::snprintf(line, sizeof line, "O,1,%d,\nC,4,%d,22000,%d,1,\n", 1 + c, 6000 + c * 8000,
                      150 + r.below(150));
        out += line;
    }
    for (int wedge = 0; wedge < 4; ++wedge) {
        int cx = 14000;
        int cy = 8000;
        std::snprintf(line, sizeof line, "O,1,%d,\nD,13,5,1,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,\n",
                      2 + wedge, cx, cy, cx + 300 - r.below(600), cy + 300, cx + 300,
                      cy + 300 - r.below(600), cx + 200, cy - 250 + r.below(50), cx, cy);
        out += line;
    }
    out += "E,0,\n";
}

// A page of axes, ticks, captions and labels, with no fills.
void text_page(std::string& out, Random& r, long number) {
    char line[256];
    std::snprintf(line, sizeof line, "%%,-1,page %ld: the table of figures,\nI,0,\n", number);
    out += line;
    out += "A,3,0,0,0,\nM,2,3000,16000,\nT,2,24000,16000,\nM,2,3000,16000,\nT,2,3000,2000,\n";
    for (int row = 0; row < 20; ++row) {
        int y = 15000 - row * 650;
        std::snprintf(line, sizeof line,
                      "L,4,2750,%d,3000,%d,\nF,8,%d,%d,0,0,%d,0,%d,%d,\nM,2,3200,%d,\n"
                      "S,-1,Item %d: %d units sold,\n",
                      y, y, r.below(5), r.below(4), 1 + row % 7, 200 + r.below(400), r.below(60), y,
                      row + 1, r.below(100000));
        out += line;
        if (row % 4 == 0) {
            // "sales share" in Shift_JIS, with a Greek letter among it.
            out += "M,2,16000,";
            out += std::to_string(y);
            out += ",\nK,-1,\x94\x84\x8f\xe3\x94\xe4\x97\xa6\x83\xbf,\n";
            std::snprintf(line, sizeof line, "%%,-1,row %d checked,\n", row + 1);
            out += line;
        }
    }
    out += "E,0,\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_metafile output megabytes [seed] [chart|fill|text]\n");
        return 2;
    }
    double megabytes = std::atof(argv[2]);
    Random r{argc > 3 ? static_cast<uint32_t>(std::atol(argv[3])) : 1u};
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::string kind = argc > 4 ? argv[4] : "chart";
    auto make_page = kind == "fill" ? fill_page : kind == "text" ? text_page : page;
    const auto target = static_cast<unsigned long long>(megabytes * 1024 * 1024);
    std::string text = " Zorvic ZMF file\nbenchmark charts\n";
    unsigned long long written = 0;
    for (long number = 1; written < target; ++number) {
        make_page(text, r, number);
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
            std::perror(argv[1]);
            return 1;
        }
        written += text.size();
        text.clear();
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
