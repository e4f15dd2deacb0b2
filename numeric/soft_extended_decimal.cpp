// Reading a decimal number into the portable extended format, correctly rounded.
//
// The number is digits * 10^e. Its digits become one big integer; a positive e multiplies it
// by 10^e, a negative e divides it by 10^-e into a quotient of at least 130 bits and a
// remainder that only tells whether anything is left. Either way the value reaches the one
// rounding step as its top 128 bits and a sticky flag, so it is rounded once, as the C
// library's strtold rounds on an x87. Digits past the most that can ever decide a rounding
// are kept only as "something more".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/integers.hpp"
#include "numeric/soft_extended.hpp"
#include "numeric/soft_extended_rounding.hpp"

namespace zmf {

namespace {

// More significant digits than any number halfway between two values of the format has
// (a subnormal halfway point has about 11,500).
constexpr std::size_t kMaxDigits = 12000;
// Beyond these decimal exponents of the leading digit the value is infinite or rounds to 0.
constexpr long kOverflowExponent = 4933;
constexpr long kUnderflowExponent = -4953;

// An unsigned integer of any size, 32 bits a limb, least significant limb first.
class BigUint {
  public:
    bool is_zero() const { return limbs_.empty(); }

    void multiply_add(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (uint32_t& limb : limbs_) {
            uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) {
            limbs_.push_back(static_cast<uint32_t>(carry));
        }
    }

    std::size_t bit_length() const {
        if (limbs_.empty()) {
            return 0;
        }
        std::size_t bits = 32 * (limbs_.size() - 1);
        for (uint32_t top = limbs_.back(); top != 0; top >>= 1) {
            ++bits;
        }
        return bits;
    }

    bool bit(std::size_t i) const {
        std::size_t limb = i / 32;
        return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1u) != 0;
    }

    void shift_left(std::size_t n) {
        if (limbs_.empty() || n == 0) {
            return;
        }
        std::size_t whole = n / 32;
        unsigned part = static_cast<unsigned>(n % 32);
        limbs_.insert(limbs_.begin(), whole, 0u);
        if (part != 0) {
            uint32_t carry = 0;
            for (std::size_t i = whole; i < limbs_.size(); ++i) {
                uint32_t next = limbs_[i] >> (32 - part);
                limbs_[i] = (limbs_[i] << part) | carry;
                carry = next;
            }
            if (carry != 0) {
                limbs_.push_back(carry);
            }
        }
    }

    void shift_right_one() {
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            uint32_t next = i + 1 < limbs_.size() ? limbs_[i + 1] : 0u;
            limbs_[i] = (limbs_[i] >> 1) | (next << 31);
        }
        trim();
    }

    // -1, 0 or 1 as this is less than, equal to or greater than other.
    int compare(const BigUint& other) const {
        if (limbs_.size() != other.limbs_.size()) {
            return limbs_.size() < other.limbs_.size() ? -1 : 1;
        }
        for (std::size_t i = limbs_.size(); i-- > 0;) {
            if (limbs_[i] != other.limbs_[i]) {
                return limbs_[i] < other.limbs_[i] ? -1 : 1;
            }
        }
        return 0;
    }

    // this - other, where other is not greater.
    void subtract(const BigUint& other) {
        int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            int64_t v = static_cast<int64_t>(limbs_[i]) - borrow -
                        (i < other.limbs_.size() ? static_cast<int64_t>(other.limbs_[i]) : 0);
            borrow = v < 0 ? 1 : 0;
            limbs_[i] = static_cast<uint32_t>(v + (borrow << 32));
        }
        trim();
    }

    void set_bit(std::size_t i) {
        if (limbs_.size() <= i / 32) {
            limbs_.resize(i / 32 + 1, 0u);
        }
        limbs_[i / 32] |= 1u << (i % 32);
    }

  private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) {
            limbs_.pop_back();
        }
    }

    std::vector<uint32_t> limbs_;
};

BigUint from_digits(std::string_view digits) {
    BigUint n;
    std::size_t i = 0;
    // Nine digits at a time fit a limb's factor.
    while (i < digits.size()) {
        std::size_t count = std::min<std::size_t>(9, digits.size() - i);
        uint32_t factor = 1;
        uint32_t chunk = 0;
        for (std::size_t k = 0; k < count; ++k) {
            factor *= 10;
            chunk = chunk * 10 + static_cast<uint32_t>(digits[i + k] - '0');
        }
        n.multiply_add(factor, chunk);
        i += count;
    }
    return n;
}

BigUint power_of_ten(long e) {
    BigUint n;
    n.multiply_add(1, 1);
    for (; e >= 9; e -= 9) {
        n.multiply_add(1000000000u, 0);
    }
    uint32_t rest = 1;
    for (; e > 0; --e) {
        rest *= 10;
    }
    n.multiply_add(rest, 0);
    return n;
}

// n * 2^binary_exponent (n not 0), plus sticky, rounded to the format.
SoftExtended round_big(bool negative, const BigUint& n, long binary_exponent, bool sticky) {
    std::size_t bits = n.bit_length();
    soft::U128 top{};
    for (std::size_t k = 0; k < 128 && k < bits; ++k) {
        if (n.bit(bits - 1 - k)) {
            if (k < 64) {
                top.hi |= uint64_t{1} << (63 - k);
            } else {
                top.lo |= uint64_t{1} << (127 - k);
            }
        }
    }
    for (std::size_t k = 128; k < bits && !sticky; ++k) {
        sticky = n.bit(bits - 1 - k);
    }
    // Bit 127 of top is the leading bit of n, which weighs 2^(bits - 1 + binary_exponent).
    long exp = static_cast<long>(bits) - 1 + binary_exponent;
    return soft::round_to_extended(negative, top, static_cast<int>(exp), sticky);
}

// The decimal number's parts: its significant digits (no leading zeros) and the power of ten
// of the last one.
struct DecimalNumber {
    bool negative = false;
    std::string digits;
    long exponent = 0;
    bool more = false;  // nonzero digits beyond kMaxDigits were dropped
};

DecimalNumber read_number(std::string_view text) {
    DecimalNumber d;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    bool in_fraction = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !in_fraction) {
            in_fraction = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        bool leading_zero = d.digits.empty() && c == '0';
        if (!leading_zero && d.digits.size() < kMaxDigits) {
            d.digits.push_back(c);
            d.exponent -= in_fraction ? 1 : 0;
        } else if (leading_zero) {
            d.exponent -= in_fraction ? 1 : 0;
        } else {
            // A digit past the kept ones: it moves the kept ones up in the integer part, and
            // counts only as "something more".
            d.exponent += in_fraction ? 0 : 1;
            d.more = d.more || c != '0';
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative_exponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negative_exponent = text[j] == '-';
            ++j;
        }
        long exponent = 0;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
            if (exponent < 100000000) {
                exponent = exponent * 10 + (text[j] - '0');
            }
        }
        d.exponent += negative_exponent ? -exponent : exponent;
    }
    return d;
}

}  // namespace

SoftExtended SoftExtended::from_decimal(std::string_view text) {
    text = text.substr(0, decimal_prefix_length(text));
    DecimalNumber d = read_number(text);
    SoftExtended zero = SoftExtended::from_fields(d.negative ? 0x8000 : 0, 0);
    if (d.digits.empty()) {
        return zero;
    }
    long leading = static_cast<long>(d.digits.size()) - 1 + d.exponent;
    if (leading > kOverflowExponent) {
        return SoftExtended::from_fields(d.negative ? 0xFFFF : 0x7FFF, uint64_t{1} << 63);
    }
    if (leading < kUnderflowExponent) {
        return zero;
    }
    // Dropped digits are "something more": one more digit, not 0, below the kept ones.
    if (d.more) {
        d.digits.push_back('1');
        --d.exponent;
    }
    BigUint n = from_digits(d.digits);
    if (d.exponent >= 0) {
        for (long e = d.exponent; e > 0; e -= 9) {
            uint32_t factor = 1;
            for (long k = 0; k < 9 && k < e; ++k) {
                factor *= 10;
            }
            n.multiply_add(factor, 0);
        }
        return round_big(d.negative, n, 0, false);
    }
    BigUint divisor = power_of_ten(-d.exponent);
    // Scale the dividend so that the quotient has at least 130 bits.
    long shift = static_cast<long>(divisor.bit_length()) - static_cast<long>(n.bit_length()) + 130;
    if (shift < 0) {
        shift = 0;
    }
    n.shift_left(static_cast<std::size_t>(shift));
    // Long division, one quotient bit at a time, from the highest that can be set.
    std::size_t top = n.bit_length() - divisor.bit_length() + 1;
    BigUint shifted = divisor;
    shifted.shift_left(top);
    BigUint quotient;
    for (std::size_t k = top + 1; k-- > 0;) {
        if (n.compare(shifted) >= 0) {
            n.subtract(shifted);
            quotient.set_bit(k);
        }
        shifted.shift_right_one();
    }
    return round_big(d.negative, quotient, -shift, !n.is_zero());
}

}  // namespace zmf
