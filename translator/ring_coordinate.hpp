// One coordinate of a polygon's fill ring: x - (d / K) × j, where the quotient step = d / K
// was formed in extended precision, the product and the difference are rounded in extended
// precision, and the result is truncated toward zero to 32 bits.
//
// The extended steps are slow, in software slower still. The same value in double precision
// lies within 2^-17 of the extended one whenever x and d are 32-bit integers and 0 < j < K:
// the double quotient, product and difference each add at most a relative 2^-52, on
// magnitudes below 2^32. So where the double value is further than 2^-12 from every
// integer, both truncate to the same integer, and only the rest (about one coordinate in
// two thousand) takes the extended steps; the result is always the extended steps' own. One
// at a time this serves where the extended steps are computed in software (ARM); two at a
// time with SSE2 (ring_coordinate_pair) it is faster than even the processor's own extended
// steps.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric/extended.hpp"

namespace zmf::translator {

// How far from every integer a double value must lie to decide the truncation: 2^-12.
inline constexpr double kRingMargin = 1.0 / 4096;

// The extended steps, as they stand.
inline int32_t ring_coordinate_exact(int32_t x, numeric::Extended step, int32_t j) {
    return numeric::trunc32(numeric::Extended(x) - step * j);
}

// The same result; step_double is step rounded to double. Where the processor computes the
// extended steps itself they are as fast as the double ones, and are taken at once.
inline int32_t ring_coordinate(int32_t x, numeric::Extended step, double step_double, int32_t j) {
    if constexpr (numeric::kNativeExtended) {
        return ring_coordinate_exact(x, step, j);
    }
    double v = static_cast<double>(x) - step_double * static_cast<double>(j);
    if (v > -2147483648.0 && v < 2147483648.0) {
        auto whole = static_cast<int32_t>(v);  // toward zero
        double fraction = std::fabs(v - static_cast<double>(whole));
        if (fraction > kRingMargin && fraction < 1 - kRingMargin) {
            return whole;
        }
    }
    return ring_coordinate_exact(x, step, j);
}

// True where x - step × j is computed exactly in double precision for every ring, with x
// and step × K within ±2^30: step is a multiple of 1/256 below 2^14 in magnitude, held
// exactly by a double. Then the product (at most 22 + 31 significant bits) and the
// difference (multiples of 1/256 below 2^31) need no rounding, in double as in extended
// precision, and the double value is the extended one even where it is a whole number (a
// step of a whole number of plotter units, or none).
inline bool ring_step_is_exact_in_double(numeric::Extended step) {
    double s = step.to_double();
    return numeric::Extended(s) == step && std::fabs(s) < 16384.0 &&
           s * 256.0 == std::trunc(s * 256.0);
}

#if defined(__SSE2__)
// Two coordinates of ring j at once in double precision, at out, where both are decided by it:
// exact steps (ring_step_is_exact_in_double, marked by all bits set in exact) or a value far
// enough from an integer (as in ring_coordinate). False, with nothing written, where either
// is not. Every x and step × K must lie within ±2^30, so that every value lies within ±2^31.
inline bool ring_coordinate_pair(const double* x, const double* step, const double* exact,
                                 int32_t j, int32_t* out) {
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d v = _mm_sub_pd(_mm_loadu_pd(x), _mm_mul_pd(_mm_loadu_pd(step), _mm_set1_pd(j)));
    __m128i whole = _mm_cvttpd_epi32(v);  // toward zero
    __m128d fraction = _mm_andnot_pd(sign, _mm_sub_pd(v, _mm_cvtepi32_pd(whole)));
    // Far enough where the fraction lies in (margin, 1 - margin): |fraction - 1/2| < 1/2 - margin.
    __m128d off_centre = _mm_andnot_pd(sign, _mm_sub_pd(fraction, _mm_set1_pd(0.5)));
    __m128d decided =
        _mm_or_pd(_mm_cmplt_pd(off_centre, _mm_set1_pd(0.5 - kRingMargin)), _mm_loadu_pd(exact));
    if (_mm_movemask_pd(decided) != 3) {
        return false;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), whole);
    return true;
}
#endif

}  // namespace zmf::translator
