// svg2rd's stream read back in tests, by its own small rules rather than the plotter model:
// each pen-down run as a path of whole plotter units with its pen, and the stream's shape
// (IN; and PA; first, each instruction ended, SP0; at the end) checked on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zmf::test {

struct UnitPoint {
    long x = 0;
    long y = 0;
};

struct PenPath {
    int pen = 0;
    std::vector<UnitPoint> points;  // from the pen-up move's point
};

struct StreamPaths {
    std::vector<PenPath> paths;
    // Each SP's pen, in order (SP0 as 0).
    std::vector<int> selections;
    std::vector<int> speeds;
    // Why the stream is not in svg2rd's shape; empty where it is.
    std::string wrong;
};

StreamPaths read_stream_paths(std::string_view stream);

}  // namespace zmf::test
