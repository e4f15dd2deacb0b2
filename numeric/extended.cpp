// The slow path of the native truncation.
#include "numeric/extended.hpp"

#include <cmath>

namespace zmf::numeric {

#if defined(__x86_64__) || defined(__i386__)
const bool kHasTruncatingStore = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3") != 0;
}();
#else
const bool kHasTruncatingStore = false;
#endif

int32_t trunc32_wide(long double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    // fmodl is exact, so the low 32 bits of the truncated value survive even for values far
    // outside the 32-bit range.
    long double low = std::fmod(std::trunc(v), 4294967296.0);
    if (low < 0) {
        low += 4294967296.0;
    }
    return wrap32(static_cast<uint64_t>(low));
}

}  // namespace zmf::numeric
