// The benchmark's I/O floor: what any converter must at least do. Reads the input line by
// line with fgets (lines of at most 254 characters, as the converter reads them) and writes as
// many bytes as the converter's output has, in 64 KiB blocks.
//
// Usage: io_floor input output bytes
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: io_floor input output bytes\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::perror("io_floor");
        return 1;
    }
    unsigned long long left = std::strtoull(argv[3], nullptr, 10);
    std::vector<char> block(1 << 16, 'x');
    char line[256];
    unsigned long long read_bytes = 0;
    unsigned long long total = left;
    unsigned long long input_size = 0;
    std::fseek(in, 0, SEEK_END);
    input_size = static_cast<unsigned long long>(std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    // The output goes out in step with the input, as the converter's does.
    while (std::fgets(line, 255, in) != nullptr) {
        for (char* p = line; *p != '\0'; ++p) {
            ++read_bytes;
        }
        unsigned long long due = input_size == 0 ? total : total * read_bytes / input_size;
        while (total - left + block.size() <= due && left >= block.size()) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror(argv[2]);
                return 1;
            }
            left -= block.size();
        }
    }
    if (left > 0 && std::fwrite(block.data(), 1, static_cast<std::size_t>(left), out) != left) {
        std::perror(argv[2]);
        return 1;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
