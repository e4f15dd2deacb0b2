// The 80-bit extended format computed with integer arithmetic alone.
//
// A finite value that is not 0 is taken apart as sig * 2^(exp - 63) with bit 63 of sig set
// (subnormals are normalised on the way in). Each operation forms its exact result, or a
// result with enough bits and a sticky flag for what lies below them, and rounds it once in
// round_to_extended. NaNs follow the x87's rules, in
// x87_nans.hpp.
#include "numeric/soft_extended.hpp"

#include <bit>
#include <cstring>

#include "numeric/soft_extended_rounding.hpp"
#include "numeric/x87_nans.hpp"

namespace zmf::numeric {

namespace soft {

namespace {

// ---- 128-bit helpers ------------------------------------------------------------------

int leading_zeros64(uint64_t v) {
    return std::countl_zero(v);
}

int leading_zeros(U128 x) {
    // Gives 128 for zero, because countl_zero of a zero word is 64.
    return x.hi != 0 ? leading_zeros64(x.hi) : 64 + leading_zeros64(x.lo);
}

U128 shift_left(U128 x, int n) {
    // Returned early because the general case would shift x.lo right by 64, which is undefined for
    // a 64-bit value.
    if (n == 0) {
        return x;
    }
    if (n >= 128) {
        return {};
    }
    if (n >= 64) {
        return {x.lo << (n - 64), 0};
    }
    return {(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
}

// x >> n; sticky gathers whether any bit shifted out was set.
U128 shift_right_sticky(U128 x, int n, bool& sticky) {
    if (n == 0) {
        return x;
    }
    if (n >= 128) {
        sticky = sticky || x.hi != 0 || x.lo != 0;
        return {};
    }
    if (n >= 64) {
        uint64_t lost_lo = x.lo;
        // The bits lost from the high half, moved to the top of a word to be tested; at n == 64
        // none are lost, and the shift by 64 must be avoided.
        uint64_t lost_hi = n == 64 ? 0 : x.hi << (128 - n);
        sticky = sticky || lost_lo != 0 || lost_hi != 0;
        return {0, n == 64 ? x.hi : x.hi >> (n - 64)};
    }
    sticky = sticky || (x.lo << (64 - n)) != 0;
    return {x.hi >> n, (x.lo >> n) | (x.hi << (64 - n))};
}

bool is_zero(U128 x) {
    return x.hi == 0 && x.lo == 0;
}

// The full product of two 64-bit numbers, from 32-bit halves.
U128 multiply(uint64_t a, uint64_t b) {
    uint64_t a_lo = a & 0xFFFFFFFFu;
    uint64_t a_hi = a >> 32;
    uint64_t b_lo = b & 0xFFFFFFFFu;
    uint64_t b_hi = b >> 32;
    uint64_t lo_lo = a_lo * b_lo;
    uint64_t hi_lo = a_hi * b_lo;
    uint64_t lo_hi = a_lo * b_hi;
    uint64_t hi_hi = a_hi * b_hi;
    // Three terms below 2^32 cannot overflow 64 bits; what exceeds 32 bits here is the carry into
    // the high word.
    uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + (lo_hi & 0xFFFFFFFFu);
    return {hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32),
            (middle << 32) | (lo_lo & 0xFFFFFFFFu)};
}

// ---- Rounding to a precision ------------------------------------------------------------

// A rounded value: kept * 2^lsb_exponent.
struct Rounded {
    // The rounded significand as an integer; it has fewer bits than the precision when the result
    // is subnormal.
    uint64_t kept;
    // The weight of bit 0 of kept, as a power of two.
    int lsb_exponent;
};

// Rounds (m + f) * 2^(exp - 127), bit 127 of m set, to `precision` bits (at most 64) and the
// smallest normal exponent min_exponent, below which bits are lost as in a subnormal.
Rounded round_to_precision(U128 m, int exp, bool sticky, int precision, int min_exponent) {
    // The count of low bits cut from the 128: 64 for the extended format, 75 for a double's 53
    // bits.
    int drop = 128 - precision;
    int top = exp;
    if (exp < min_exponent) {
        // Each step below the smallest exponent costs one more bit. A double at exponent -1023,
        // with minimum -1022, drops 76 bits and keeps 52.
        drop += min_exponent - exp;
        top = min_exponent;
    }
    uint64_t kept = 0;
    bool round_bit = false;
    // The round bit would lie above bit 127 of m, so the value is under half of the smallest
    // subnormal and rounds to 0.
    if (drop - 1 >= 128) {
        sticky = sticky || !is_zero(m);
    } else {
        // Shifts one place less than drop, which leaves the round bit in bit 0 of t and gathers
        // everything below it in sticky.
        U128 t = shift_right_sticky(m, drop - 1, sticky);
        round_bit = (t.lo & 1) != 0;
        // At 64 bits of precision t can be 65 bits wide, so the top bit of kept comes from t.hi.
        kept = (t.lo >> 1) | (t.hi << 63);
    }
    int lsb_exponent = top - precision + 1;
    // Round to nearest, ties to even: an exact half, with nothing sticky, goes up only when kept
    // is odd.
    if (round_bit && (sticky || (kept & 1) != 0)) {
        ++kept;
        // The value kept reaches when the increment carries out of the precision; 64 bits wrap to
        // 0. For a float, 0xFFFFFF becomes 0x1000000, is halved to 0x800000, and the exponent
        // rises by one. A subnormal that grows into the smallest normal number does not match and
        // needs no change.
        uint64_t carried = precision == 64 ? 0 : uint64_t{1} << precision;
        if (kept == carried) {
            kept = precision == 64 ? kTop : kept >> 1;
            ++lsb_exponent;
        }
    }
    return {kept, lsb_exponent};
}

// ---- Taking values apart ----------------------------------------------------------------

struct Parts {
    bool negative;
    int exp;
    uint64_t sig;
};

// Only for finite values other than 0: a zero significand would ask for a shift by 64. Callers
// sort out zeros, infinities and NaNs first.
Parts parts_of(SoftExtended x) {
    Parts p{x.sign(), biased_exponent(x) - kBias, x.significand};
    if (biased_exponent(x) == 0) {
        // A biased exponent of 0 has the weight of the smallest normal exponent, not one less. The
        // normalised exp may then fall below kMinExponent, which int holds easily.
        p.exp = kMinExponent;
        int shift = leading_zeros64(p.sig);
        p.sig <<= shift;
        p.exp -= shift;
    }
    return p;
}

SoftExtended zero(bool negative) {
    return make(negative, 0, 0);
}

SoftExtended infinity(bool negative) {
    return make(negative, kMaxBiased, kTop);
}

SoftExtended with_sign(SoftExtended x, bool negative) {
    return SoftExtended::from_fields(
        static_cast<uint16_t>((x.sign_exponent & ~kSignBit) | (negative ? kSignBit : 0)),
        x.significand);
}

// An exact value sig * 2^k (sig not 0) in the format; every integer of 64 bits, float and
// double fits.
SoftExtended exact(bool negative, uint64_t sig, int k) {
    // Moves the top set bit to bit 63 without rounding. For 5 with k = 0 the shift is 61 and the
    // exponent 0 + 63 - 61 = 2, that is 1.25 * 2^2.
    int shift = leading_zeros64(sig);
    return make(negative, k + 63 - shift + kBias, sig << shift);
}

SoftExtended add(SoftExtended a, SoftExtended b, bool subtract) {
    Kind ka = kind_of(a);
    Kind kb = kind_of(b);
    if (ka == Kind::nan || kb == Kind::nan) {
        return propagate_nan(a, b);
    }
    bool a_negative = a.sign();
    // Subtraction is addition with b's sign flipped. This comes after the NaN check so that
    // propagate_nan sees the operands as given.
    bool b_negative = b.sign() != subtract;
    if (ka == Kind::infinite) {
        // Infinities of opposite effective sign have no defined sum and give the default NaN.
        return kb == Kind::infinite && a_negative != b_negative ? default_nan() : a;
    }
    if (kb == Kind::infinite) {
        return with_sign(b, b_negative);
    }
    if (ka == Kind::zero && kb == Kind::zero) {
        // The sum of two zeros is -0 only when both count as negative, as in -0 - (+0).
        return zero(a_negative && b_negative);
    }
    if (ka == Kind::zero) {
        return with_sign(b, b_negative);
    }
    if (kb == Kind::zero) {
        return a;
    }
    Parts x = parts_of(a);
    Parts y = parts_of(b);
    y.negative = b_negative;
    // Puts the larger magnitude in x: the alignment shift is then not negative, the difference
    // cannot go below zero, and the result takes x's sign.
    if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) {
        Parts t = x;
        x = y;
        y = t;
    }
    bool sticky = false;
    U128 big{x.sig, 0};
    // With the significand in the high half, 64 spare bits lie below it, so alignment is exact up
    // to an exponent gap of 64; beyond that, lost bits go to sticky.
    U128 small = shift_right_sticky(U128{y.sig, 0}, x.exp - y.exp, sticky);
    if (x.negative == y.negative) {
        U128 sum{big.hi + small.hi, big.lo + small.lo};
        if (sum.lo < big.lo) {
            ++sum.hi;
        }
        if (sum.hi < big.hi) {
            // The sum carried out of 128 bits.
            sticky = sticky || (sum.lo & 1) != 0;
            // Puts the carry back as the top bit. For 1.5 + 1.5 the high word wraps to
            // 0x8000000000000000; shifted and with kTop set it is 0xC000000000000000, and with the
            // exponent raised to 1 that is 3.
            sum = {(sum.hi >> 1) | kTop, (sum.lo >> 1) | (sum.hi << 63)};
            return round_to_extended(x.negative, sum, x.exp + 1, sticky);
        }
        return round_to_extended(x.negative, sum, x.exp, sticky);
    }
    // What the sticky flag stands for is subtracted too: one unit less, and a fraction left.
    U128 difference{big.hi - small.hi, big.lo - small.lo};
    if (big.lo < small.lo) {
        --difference.hi;
    }
    // The true smaller operand is small + f with 0 < f < 1, so the result is (difference - 1) + (1
    // - f). The remaining fraction is not 0, and sticky stays set for the rounding.
    if (sticky) {
        if (difference.lo == 0) {
            --difference.hi;
        }
        --difference.lo;
    }
    // Exact cancellation gives +0 whatever the operand signs, as round to nearest requires.
    if (is_zero(difference) && !sticky) {
        return zero(false);
    }
    return round_to_extended(x.negative, difference, x.exp, sticky);
}

}  // namespace

// Takes m with bit 127 weighing 2^exp and normalises it here, so callers may pass leading zeros.
// Sums, products and quotients all get their single rounding through this function.
SoftExtended round_to_extended(bool negative, U128 m, int exp, bool sticky) {
    int shift = leading_zeros(m);
    m = shift_left(m, shift);
    exp -= shift;
    Rounded r = round_to_precision(m, exp, sticky, 64, kMinExponent);
    if (r.kept == 0) {
        return zero(negative);
    }
    // Without bit 63 the result is subnormal and is stored with biased exponent 0. One that
    // rounded up to bit 63 goes on below and becomes the smallest normal number.
    if ((r.kept & kTop) == 0) {
        return make(negative, 0, r.kept);
    }
    int biased = r.lsb_exponent + 63 + kBias;
    // Tested after rounding, so a value that only rounds up past the largest finite number also
    // becomes an infinity.
    if (biased >= kMaxBiased) {
        return infinity(negative);
    }
    return make(negative, biased, r.kept);
}

}  // namespace soft

using namespace soft;

// ---- Conversions --------------------------------------------------------------------------

SoftExtended SoftExtended::from_int(int64_t v) {
    if (v == 0) {
        return zero(false);
    }
    // Negated as unsigned, so the most negative int64_t gives 2^63 without signed overflow.
    uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return exact(v < 0, magnitude, 0);
}

SoftExtended SoftExtended::from_double(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    bool negative = (bits >> 63) != 0;
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        // The 52 fraction bits move up to sit just below bit 63, keeping the NaN's payload; kQuiet
        // turns a signalling NaN into a quiet one.
        return fraction == 0 ? infinity(negative)
                             : make(negative, kMaxBiased, kTop | kQuiet | (fraction << 11));
    }
    if (biased == 0) {
        // A subnormal double has no hidden bit and is fraction * 2^-1074; it becomes a normal
        // number in the wider exponent range.
        return fraction == 0 ? zero(negative) : exact(negative, fraction, -1074);
    }
    // 1075 is the bias 1023 plus the 52 fraction bits: 1.0 has biased exponent 1023 and becomes
    // 2^52 * 2^-52.
    return exact(negative, fraction | (uint64_t{1} << 52), biased - 1075);
}

// Same steps as from_double with a float's widths: 23 fraction bits, and 150 = 127 + 23.
SoftExtended SoftExtended::from_float(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    bool negative = (bits >> 31) != 0;
    int biased = static_cast<int>((bits >> 23) & 0xFF);
    uint64_t fraction = bits & ((uint32_t{1} << 23) - 1);
    if (biased == 0xFF) {
        return fraction == 0 ? infinity(negative)
                             : make(negative, kMaxBiased, kTop | kQuiet | (fraction << 40));
    }
    if (biased == 0) {
        return fraction == 0 ? zero(negative) : exact(negative, fraction, -149);
    }
    return exact(negative, fraction | (uint64_t{1} << 23), biased - 150);
}

namespace {

// The binary interchange formats the x87 stores to, as their fields.
struct BinaryFormat {
    int precision;      // significant bits, the hidden one included
    int exponent_bits;  // width of the biased exponent
};

// Rounds the 64-bit significand once, straight to the target precision, and returns the format's
// bit pattern in the low bits of the result.
uint64_t to_binary(SoftExtended x, BinaryFormat f) {
    int bias = (1 << (f.exponent_bits - 1)) - 1;
    int max_biased = (1 << f.exponent_bits) - 1;
    int fraction_bits = f.precision - 1;
    uint64_t sign = x.sign() ? uint64_t{1} << (fraction_bits + f.exponent_bits) : 0;
    uint64_t all_ones = static_cast<uint64_t>(max_biased) << fraction_bits;
    switch (kind_of(x)) {
        case Kind::zero:
            return sign;
        case Kind::infinite:
            return sign | all_ones;
        case Kind::nan: {
            // A NaN encoding with bit 63 clear is replaced by the default NaN; sign was taken from
            // the old value, so it is set again here.
            if ((x.significand & kTop) == 0) {
                x = default_nan();
                sign = uint64_t{1} << (fraction_bits + f.exponent_bits);
            }
            // Drops bit 63, then keeps the highest fraction bits that fit. The quiet bit keeps the
            // payload from being 0, which would read as an infinity.
            uint64_t payload = ((x.significand | kQuiet) << 1) >> (64 - fraction_bits);
            return sign | all_ones | payload;
        }
        case Kind::finite:
            break;
    }
    Parts p = parts_of(x);
    Rounded r = round_to_precision(U128{p.sig, 0}, p.exp, false, f.precision, 1 - bias);
    uint64_t hidden = uint64_t{1} << fraction_bits;
    // No hidden bit: a subnormal or zero, whose exponent field is 0, so kept is already the whole
    // field.
    if (r.kept < hidden) {
        return sign | r.kept;
    }
    // For 1.0 as a double, kept is 2^52 and lsb_exponent -52, which gives -52 + 52 + 1023 = 1023.
    int biased = r.lsb_exponent + fraction_bits + bias;
    if (biased >= max_biased) {
        return sign | all_ones;
    }
    return sign | (static_cast<uint64_t>(biased) << fraction_bits) | (r.kept - hidden);
}

}  // namespace

double SoftExtended::to_double() const {
    uint64_t bits = to_binary(*this, {53, 11});
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float SoftExtended::to_float() const {
    auto bits = static_cast<uint32_t>(to_binary(*this, {24, 8}));
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool SoftExtended::is_nan() const {
    return kind_of(*this) == Kind::nan;
}

int32_t SoftExtended::trunc32() const {
    // Zero, infinities and NaN all give 0, as in the native form's trunc32.
    if (kind_of(*this) != Kind::finite) {
        return 0;
    }
    Parts p = parts_of(*this);
    if (p.exp < 0) {
        return 0;
    }
    uint64_t whole = 0;
    if (p.exp <= 63) {
        // Shifting the magnitude drops the fraction, which truncates toward zero for both signs:
        // -2.75 has exp 1, leaves 2 here, and ends as -2.
        whole = p.sig >> (63 - p.exp);
    } else if (p.exp - 63 < 64) {
        // Bits pushed out at the top do not matter, since only the low 32 are kept; from exp 127
        // on, whole stays 0.
        whole = p.sig << (p.exp - 63);
    }
    auto low = static_cast<uint32_t>(whole);
    if (p.negative) {
        low = 0u - low;
    }
    return static_cast<int32_t>(low);
}

// ---- Arithmetic ---------------------------------------------------------------------------

SoftExtended operator+(SoftExtended a, SoftExtended b) {
    return add(a, b, false);
}

SoftExtended operator-(SoftExtended a, SoftExtended b) {
    return add(a, b, true);
}

SoftExtended operator-(SoftExtended a) {
    // Only the sign bit changes, for zeros and NaNs too; 0 - a would turn +0 into +0 instead of
    // -0.
    return with_sign(a, !a.sign());
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
    Kind ka = kind_of(a);
    Kind kb = kind_of(b);
    if (ka == Kind::nan || kb == Kind::nan) {
        return propagate_nan(a, b);
    }
    bool negative = a.sign() != b.sign();
    if (ka == Kind::infinite || kb == Kind::infinite) {
        // Infinity times zero has no defined value and gives the default NaN.
        return ka == Kind::zero || kb == Kind::zero ? default_nan() : infinity(negative);
    }
    if (ka == Kind::zero || kb == Kind::zero) {
        return zero(negative);
    }
    // The 128-bit product is exact, so nothing is sticky. 1.5 * 1.5 sets bit 127 and keeps
    // exponent 1, as 1.125 * 2^1; 1 * 1 has one leading zero, which brings the exponent back to 0.
    Parts x = parts_of(a);
    Parts y = parts_of(b);
    // sig_a * sig_b < 2^128, and the product's bit 127 weighs 2^(exp_a + exp_b + 1).
    return round_to_extended(negative, multiply(x.sig, y.sig), x.exp + y.exp + 1, false);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    Kind ka = kind_of(a);
    Kind kb = kind_of(b);
    if (ka == Kind::nan || kb == Kind::nan) {
        return propagate_nan(a, b);
    }
    bool negative = a.sign() != b.sign();
    if (ka == Kind::infinite) {
        return kb == Kind::infinite ? default_nan() : infinity(negative);
    }
    if (kb == Kind::infinite) {
        return zero(negative);
    }
    if (kb == Kind::zero) {
        // Zero over zero gives the default NaN; a finite value over zero gives an infinity with
        // the sign of the quotient.
        return ka == Kind::zero ? default_nan() : infinity(negative);
    }
    if (ka == Kind::zero) {
        return zero(negative);
    }
    Parts x = parts_of(a);
    Parts y = parts_of(b);
    // The quotient sig_a * 2^66 / sig_b, bit by bit: 66 or 67 bits, enough for the rounding
    // bit and more; what remains is the sticky part.
    uint64_t remainder = x.sig;
    U128 quotient{};
    // Both significands have bit 63 set, so their ratio is below 2 and the integer part is one
    // bit.
    if (remainder >= y.sig) {
        remainder -= y.sig;
        quotient.lo = 1;
    }
    for (int i = 0; i < 66; ++i) {
        // Doubling can push a bit out of 64. The remainder is then surely at least y.sig, and the
        // unsigned subtraction wraps to the right value.
        bool carry = (remainder & kTop) != 0;
        remainder <<= 1;
        quotient = shift_left(quotient, 1);
        if (carry || remainder >= y.sig) {
            remainder -= y.sig;
            quotient.lo |= 1;
        }
    }
    // Bit 66 of the quotient weighs 2^(x.exp - y.exp), so bit 127 weighs 61 powers more. For 1 / 1
    // the quotient is 2^66, with 61 leading zeros that bring the exponent back to 0.
    return round_to_extended(negative, quotient, x.exp - y.exp + 61, remainder != 0);
}

// ---- Comparisons --------------------------------------------------------------------------

namespace {

// Orders finite and infinite values of one sign by magnitude.
bool magnitude_less(SoftExtended a, SoftExtended b) {
    // An infinity gets an exponent above that of any finite value, so two infinities compare
    // equal. Zeros must not come here, as parts_of cannot take them.
    Parts x = kind_of(a) == Kind::infinite ? Parts{false, kMaxBiased, kTop} : parts_of(a);
    Parts y = kind_of(b) == Kind::infinite ? Parts{false, kMaxBiased, kTop} : parts_of(b);
    return x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig);
}

}  // namespace

bool operator==(SoftExtended a, SoftExtended b) {
    if (a.is_nan() || b.is_nan()) {
        return false;
    }
    bool a_zero = kind_of(a) == Kind::zero;
    bool b_zero = kind_of(b) == Kind::zero;
    // +0 and -0 are equal, and a zero equals nothing else.
    if (a_zero || b_zero) {
        return a_zero && b_zero;
    }
    return a.sign() == b.sign() && !magnitude_less(a, b) && !magnitude_less(b, a);
}

bool operator<(SoftExtended a, SoftExtended b) {
    if (a.is_nan() || b.is_nan()) {
        return false;
    }
    bool a_zero = kind_of(a) == Kind::zero;
    bool b_zero = kind_of(b) == Kind::zero;
    if (a_zero && b_zero) {
        return false;
    }
    if (a_zero) {
        // Zero is less than b exactly when b is positive, b being other than zero here.
        return !b.sign();
    }
    if (b_zero) {
        return a.sign();
    }
    if (a.sign() != b.sign()) {
        return a.sign();
    }
    // Among negative values the one of larger magnitude is the smaller, so the operands are
    // swapped.
    return a.sign() ? magnitude_less(b, a) : magnitude_less(a, b);
}

bool operator<=(SoftExtended a, SoftExtended b) {
    // Not written as !(b < a), which would be true when an operand is NaN; both tests here are
    // false then.
    return a < b || a == b;
}

}  // namespace zmf::numeric
