// The 80-bit extended format (the x87's: sign, 15-bit exponent, 64-bit significand with an
// explicit integer bit) computed with integer arithmetic alone, so that every processor gets
// the results an x87 gives: each operation rounded once to nearest-even at 64 bits, with the
// format's exponent range and its subnormals, infinities and NaNs.
//
// Only the operations the converter uses are here: the four basic operations, comparisons,
// exact conversions from integers, float and double, single roundings to float and double,
// and truncation.
#pragma once

#include <cstdint>

namespace zmf::numeric {

class SoftExtended {
  public:
    // The format's fields, laid out as the x87 stores them: bit 15 of sign_exponent is the
    // sign, its low 15 bits the biased exponent.
    uint64_t significand = 0;
    uint16_t sign_exponent = 0;

    constexpr SoftExtended() = default;
    static SoftExtended from_fields(uint16_t sign_exponent, uint64_t significand) {
        SoftExtended x;
        x.sign_exponent = sign_exponent;
        x.significand = significand;
        return x;
    }

    // Exact conversions.
    static SoftExtended from_int(int64_t v);
    static SoftExtended from_float(float v);
    static SoftExtended from_double(double v);

    // Rounded once, to nearest-even, as the x87 stores to single and double precision.
    float to_float() const;
    double to_double() const;

    bool is_nan() const;
    bool sign() const { return (sign_exponent & 0x8000u) != 0; }

    // Toward zero, keeping the low 32 bits of the integer as a signed value; infinities and
    // NaN give 0.
    int32_t trunc32() const;

    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b);
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a);

    // IEEE comparisons: false whenever a NaN takes part, -0 equal to +0.
    friend bool operator==(SoftExtended a, SoftExtended b);
    friend bool operator<(SoftExtended a, SoftExtended b);
    friend bool operator<=(SoftExtended a, SoftExtended b);
    friend bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }
};

}  // namespace zmf::numeric
