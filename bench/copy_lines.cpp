// The benchmark's baseline: copies a file line by line with fgets and fputs, reading lines of
// at most 254 characters as the converter does.
//
// Usage: copy_lines input output
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: copy_lines input output\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::perror("copy_lines");
        return 1;
    }
    char line[256];
    while (std::fgets(line, 255, in) != nullptr) {
        if (std::fputs(line, out) == EOF) {
            std::perror(argv[2]);
            return 1;
        }
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
