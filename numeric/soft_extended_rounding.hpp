// The one rounding step of the portable extended format, shared by its operations and its
// decimal reading.
#pragma once

#include <cstdint>

#include "numeric/soft_extended.hpp"

namespace zmf::numeric::soft {

// A 128-bit unsigned integer; some 32-bit targets have no native one.
struct U128 {
    uint64_t hi = 0;
    uint64_t lo = 0;
};

// The value (m + f) * 2^(exp - 127), where m is not 0 and f, when sticky is set, stands for
// something greater than 0 and less than 1 below m's last bit: rounded once to nearest-even
// at 64 significant bits, with the format's subnormals, and infinite beyond its range.
SoftExtended round_to_extended(bool negative, U128 m, int exp, bool sticky);

}  // namespace zmf::numeric::soft
