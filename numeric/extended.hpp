// Extended: the one type of every 80-bit extended-precision value and step of the converter.
//
// The plotter stream depends on how each step rounds: 64-bit significand, round to nearest,
// the format's 15-bit exponent range. Where the compiler's long double is that format (x86),
// Extended is a thin wrapper of it and costs nothing. Elsewhere (64-bit ARM has a 113-bit
// long double, 32-bit ARM a 53-bit one) it is SoftExtended, which computes the same results
// with integer arithmetic. The build can force the portable form everywhere, so that it is
// tested on every machine.
//
// An Extended is made only from what converts to it exactly: 16- and 32-bit integers, float
// and double. The converter's constants are doubles (0.14, not 0.14L), so writing
// `Extended(size) * 0.14` takes the double constant, converted exactly, as the arithmetic
// asks; a long double cannot enter by mistake.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "numeric/integers.hpp"
#include "numeric/soft_extended.hpp"

#ifndef ZMF_FORCE_PORTABLE_EXTENDED
#define ZMF_FORCE_PORTABLE_EXTENDED 0
#endif

namespace zmf::numeric {

// The x87 format as the compiler's long double.
class NativeExtended {
  public:
    constexpr NativeExtended() : v_(0) {}
    constexpr NativeExtended(int32_t v) : v_(v) {}
    constexpr NativeExtended(float v) : v_(v) {}
    constexpr NativeExtended(double v) : v_(v) {}

    float to_float() const { return static_cast<float>(v_); }
    double to_double() const { return static_cast<double>(v_); }
    long double native() const { return v_; }

    friend NativeExtended operator+(NativeExtended a, NativeExtended b) { return a.v_ + b.v_; }
    friend NativeExtended operator-(NativeExtended a, NativeExtended b) { return a.v_ - b.v_; }
    friend NativeExtended operator*(NativeExtended a, NativeExtended b) { return a.v_ * b.v_; }
    friend NativeExtended operator/(NativeExtended a, NativeExtended b) { return a.v_ / b.v_; }
    friend NativeExtended operator-(NativeExtended a) { return -a.v_; }
    friend bool operator==(NativeExtended a, NativeExtended b) { return a.v_ == b.v_; }
    friend bool operator<(NativeExtended a, NativeExtended b) { return a.v_ < b.v_; }
    friend bool operator<=(NativeExtended a, NativeExtended b) { return a.v_ <= b.v_; }
    friend bool operator>(NativeExtended a, NativeExtended b) { return a.v_ > b.v_; }
    friend bool operator>=(NativeExtended a, NativeExtended b) { return a.v_ >= b.v_; }

  private:
    constexpr NativeExtended(long double v) : v_(v) {}
    long double v_;
};

// The slow path of trunc32 for the native form: 2^62 or more in magnitude, infinities, NaN.
int32_t trunc32_wide(long double v);

// True where the processor truncates an x87 value in one instruction (fisttp, with SSE3:
// every x86-64 processor since 2005). Found once, at start.
extern const bool kHasTruncatingStore;

// Truncates v toward zero and keeps the low 32 bits of the integer as a signed value;
// infinities and NaN give 0.
//
// Every coordinate passes here. With fisttp the truncation is one instruction, whatever the
// rounding mode; a value it cannot hold (2^63 or more in magnitude, infinities, NaN) gives
// the integer indefinite, and takes the slow path. Elsewhere the common case rounds to the
// nearest integer in the current (nearest) mode, one instruction when math errno is off, and
// steps back toward zero where that went past v; a cast would switch the x87 rounding mode
// twice per call.
inline int32_t trunc32(NativeExtended x) {
    long double v = x.native();
#if defined(__x86_64__) || defined(__i386__)
    if (kHasTruncatingStore) {
        int64_t n = 0;
        __asm__("fisttpll %0" : "=m"(n) : "t"(v) : "st");
        if (n == INT64_MIN) {
            return trunc32_wide(v);
        }
        return wrap32(static_cast<uint64_t>(n));
    }
#endif
    constexpr long double kTwo62 = 4611686018427387904.0;  // 2^62
    if (!(v > -kTwo62 && v < kTwo62)) {
        return trunc32_wide(v);
    }
    int64_t n = __builtin_llrintl(v);
    if (v >= 0 && static_cast<long double>(n) > v) {
        --n;
    } else if (v < 0 && static_cast<long double>(n) < v) {
        ++n;
    }
    return wrap32(static_cast<uint64_t>(n));
}

// The x87 format computed in software.
class PortableExtended {
  public:
    PortableExtended() = default;
    PortableExtended(int32_t v) : v_(SoftExtended::from_int(v)) {}
    PortableExtended(float v) : v_(SoftExtended::from_float(v)) {}
    PortableExtended(double v) : v_(SoftExtended::from_double(v)) {}

    float to_float() const { return v_.to_float(); }
    double to_double() const { return v_.to_double(); }
    SoftExtended soft() const { return v_; }

    friend PortableExtended operator+(PortableExtended a, PortableExtended b) {
        return a.v_ + b.v_;
    }
    friend PortableExtended operator-(PortableExtended a, PortableExtended b) {
        return a.v_ - b.v_;
    }
    friend PortableExtended operator*(PortableExtended a, PortableExtended b) {
        return a.v_ * b.v_;
    }
    friend PortableExtended operator/(PortableExtended a, PortableExtended b) {
        return a.v_ / b.v_;
    }
    friend PortableExtended operator-(PortableExtended a) { return -a.v_; }
    friend bool operator==(PortableExtended a, PortableExtended b) { return a.v_ == b.v_; }
    friend bool operator<(PortableExtended a, PortableExtended b) { return a.v_ < b.v_; }
    friend bool operator<=(PortableExtended a, PortableExtended b) { return a.v_ <= b.v_; }
    friend bool operator>(PortableExtended a, PortableExtended b) { return a.v_ > b.v_; }
    friend bool operator>=(PortableExtended a, PortableExtended b) { return a.v_ >= b.v_; }

  private:
    PortableExtended(SoftExtended v) : v_(v) {}
    SoftExtended v_;
};

inline int32_t trunc32(PortableExtended x) {
    return x.soft().trunc32();
}

// True where the compiler's long double is the x87 format itself.
inline constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::max_exponent == 16384;

// The build's choice: the native form where it is exact, unless the portable one is forced.
inline constexpr bool kNativeExtended = kLongDoubleIsX87 && ZMF_FORCE_PORTABLE_EXTENDED == 0;

using Extended = std::conditional_t<kNativeExtended, NativeExtended, PortableExtended>;

}  // namespace zmf::numeric
