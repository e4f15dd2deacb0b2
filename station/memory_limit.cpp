// The station's memory limit.
#include "station/memory_limit.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "units/number_text.hpp"

namespace zmf::station {

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A v1 group without a limit says so with a number near the largest page-aligned one.
constexpr uint64_t kNoLimitAbove = uint64_t{1} << 60;

}  // namespace

std::optional<uint64_t> read_memory_limit(const std::string& text) {
    std::string value = text.substr(0, text.find_first_of(" \n"));
    // "max", or nothing that is a limit, is none.
    return zmf::units::read_whole<uint64_t>(value, {1, kNoLimitAbove - 1});
}

std::optional<uint64_t> service_memory_limit() {
    std::istringstream groups(file_text("/proc/self/cgroup"));
    std::string line;
    while (std::getline(groups, line)) {
        // "0::/system.slice/rdgld.service" (v2) or "4:memory:/path" (v1).
        std::size_t first = line.find(':');
        std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        bool v2 = line.substr(0, first) == "0" && controllers.empty();
        bool v1 = controllers == "memory" || controllers.find(",memory") != std::string::npos ||
                  controllers.rfind("memory,", 0) == 0;
        if (!v1 && !v2) {
            continue;
        }
        std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        std::string name = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        // The nearest limit, from the group up to the root.
        while (true) {
            if (std::optional<uint64_t> limit = read_memory_limit(file_text(root + path + name))) {
                return limit;
            }
            if (path.empty() || path == "/") {
                break;
            }
            path = path.substr(0, path.rfind('/'));
        }
    }
    return std::nullopt;
}

uint64_t default_job_memory() {
    if (std::optional<uint64_t> limit = service_memory_limit()) {
        return *limit / 2;
    }
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) {
        return uint64_t{192} << 20;  // half of the service's usual limit
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

}  // namespace zmf::station
