// The x87's rules for the encodings of the extended format and for NaNs, which the portable
// arithmetic follows so that every processor gives the bytes an x87 gives.
//
// An operation on a NaN gives that NaN made quiet (of two NaNs, a quiet one before a
// signalling one, then the larger significand, then the positive one); an invalid operation
// (infinity minus infinity, zero times infinity, 0/0, infinity over infinity) and an operand
// the x87 refuses give its default NaN, negative and quiet.
#pragma once

#include <cstdint>

#include "numeric/soft_extended.hpp"

namespace zmf::numeric::soft {

inline constexpr int kBias = 16383;
inline constexpr int kMaxBiased = 0x7FFF;
// The smallest exponent of a normal value.
inline constexpr int kMinExponent = 1 - kBias;
inline constexpr uint64_t kTop = uint64_t{1} << 63;
inline constexpr uint64_t kQuiet = uint64_t{1} << 62;
inline constexpr uint16_t kSignBit = 0x8000;

// ---- Kinds of encoding ------------------------------------------------------------------

enum class Kind { zero, finite, infinite, nan };

inline int biased_exponent(SoftExtended x) {
    return x.sign_exponent & kMaxBiased;
}

// Encodings that the x87 refuses as operands (an exponent with no integer bit) count as NaN.
inline Kind kind_of(SoftExtended x) {
    int biased = biased_exponent(x);
    if (biased == kMaxBiased) {
        return x.significand == kTop ? Kind::infinite : Kind::nan;
    }
    if (biased == 0) {
        return x.significand == 0 ? Kind::zero : Kind::finite;
    }
    return (x.significand & kTop) != 0 ? Kind::finite : Kind::nan;
}

inline SoftExtended make(bool negative, int biased, uint64_t significand) {
    return SoftExtended::from_fields(
        static_cast<uint16_t>((negative ? kSignBit : 0) | static_cast<uint16_t>(biased)),
        significand);
}

inline SoftExtended default_nan() {
    return make(true, kMaxBiased, kTop | kQuiet);
}

inline SoftExtended quieted(SoftExtended x) {
    x.significand |= kQuiet;
    return x;
}

// The NaN an operation on a or b gives, at least one of them being a NaN.
inline SoftExtended propagate_nan(SoftExtended a, SoftExtended b) {
    bool a_nan = kind_of(a) == Kind::nan;
    bool b_nan = kind_of(b) == Kind::nan;
    if (a_nan && (a.significand & kTop) == 0) {
        return default_nan();
    }
    if (b_nan && (b.significand & kTop) == 0) {
        return default_nan();
    }
    if (!b_nan) {
        return quieted(a);
    }
    if (!a_nan) {
        return quieted(b);
    }
    bool a_quiet = (a.significand & kQuiet) != 0;
    bool b_quiet = (b.significand & kQuiet) != 0;
    if (a_quiet != b_quiet) {
        return a_quiet ? a : b;
    }
    if (a.significand != b.significand) {
        return quieted(a.significand > b.significand ? a : b);
    }
    // Equal significands: the positive one.
    return quieted(a.sign() ? b : a);
}

}  // namespace zmf::numeric::soft
