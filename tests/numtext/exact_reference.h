/*
 * Works out in whole numbers what a decimal value becomes when rounded to a binary significand, so
 * that a result can be checked without trusting floating-point arithmetic. BigUint supplies
 * numbers of any size, quotient divides them bit by bit, and roundRational scales a fraction by a
 * power of two until its quotient has the wanted width, then rounds it. The result is a Binary,
 * whose significand and exponent can form the next fraction when roundings follow one another. No
 * state is shared between calls.
 */
#pragma once
// Exact arithmetic for checking number text: a small unsigned big integer and
// the roundings the number rules describe, done on exact values.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

// The limbs are 32-bit digits, lowest first, with no zero limb at the top; zero is an empty
// vector. isZero, bitLength and compare rely on this, so an operation that can leave zeros at the
// top must end with trim.
class BigUint {
 public:
  BigUint() = default;
  explicit BigUint(std::uint64_t value) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }
  /// Returns a * b exactly.
  static BigUint product(std::uint64_t a, std::uint64_t b) {
    // Splits b into 32-bit halves, since multiply takes no more: a * b = (a * high half) * 2^32 +
    // a * low half.
    BigUint low(a), high(a);
    low.multiply(static_cast<std::uint32_t>(b));
    high.multiply(static_cast<std::uint32_t>(b >> 32));
    return high.shiftedLeft(32).plus(low);
  }
  static BigUint powerOf(std::uint32_t base, int exponent) {
    BigUint result(1);
    for (int i = 0; i < exponent; ++i) result.multiply(base);
    return result;
  }

  bool isZero() const { return limbs_.empty(); }
  int bitLength() const {
    if (limbs_.empty()) return 0;
    // For 2^32 the limbs are 0 and 1, which gives 32 * 1 + 32 - 31 = 33 bits.
    return static_cast<int>(32 * (limbs_.size() - 1)) + 32 - std::countl_zero(limbs_.back());
  }
  bool bit(int i) const {
    std::size_t limb = static_cast<std::size_t>(i) / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1) != 0;
  }
  // Limbs above the second are dropped, so the value must fit in 64 bits to come back whole.
  std::uint64_t low64() const {
    std::uint64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(2, limbs_.size()); i-- > 0;)
      value = value << 32 | limbs_[i];
    return value;
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      // This cannot overflow: the largest product plus the largest carry is (2^32 - 1) * 2^32,
      // below 2^64.
      std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }
  void add(std::uint32_t value) {
    std::uint64_t carry = value;
    for (std::size_t i = 0; carry != 0; ++i) {
      // A limb added here receives the non-zero carry, so no trim is needed.
      if (i == limbs_.size()) limbs_.push_back(0);
      std::uint64_t sum = std::uint64_t{limbs_[i]} + carry;
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  BigUint plus(const BigUint& other) const {
    BigUint sum;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(limbs_.size(), other.limbs_.size()) || carry != 0; ++i) {
      carry += (i < limbs_.size() ? limbs_[i] : 0) +
               std::uint64_t{i < other.limbs_.size() ? other.limbs_[i] : 0};
      sum.limbs_.push_back(static_cast<std::uint32_t>(carry));
      carry >>= 32;
    }
    sum.trim();
    return sum;
  }
  BigUint halved() const {
    BigUint result = *this;
    for (std::size_t i = 0; i < result.limbs_.size(); ++i) {
      std::uint32_t next = i + 1 < result.limbs_.size() ? result.limbs_[i + 1] : 0;
      // The lowest bit of the next limb moves in at the top; the lowest bit of all is lost, so 5
      // becomes 2.
      result.limbs_[i] = result.limbs_[i] >> 1 | next << 31;
    }
    result.trim();
    return result;
  }
  BigUint shiftedLeft(int bits) const {
    BigUint result;
    result.limbs_.assign(static_cast<std::size_t>(bits / 32), 0);
    std::uint32_t carry = 0;
    int shift = bits % 32;
    for (std::uint32_t limb : limbs_) {
      // A whole-limb shift is kept apart because shifting a 32-bit value by 32 is undefined.
      result.limbs_.push_back(shift == 0 ? limb : (limb << shift) | carry);
      carry = shift == 0 ? 0 : limb >> (32 - shift);
    }
    if (carry != 0) result.limbs_.push_back(carry);
    result.trim();
    return result;
  }
  friend int compare(const BigUint& a, const BigUint& b) {
    // More limbs mean a larger number only because the top limb is not zero.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }
  void subtract(const BigUint& other) {  // requires *this >= other
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t difference = std::int64_t{limbs_[i]} - borrow -
                                (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = difference < 0;
      // A negative difference borrows 2^32 from the next limb: 0 - 1 is stored as 2^32 - 1 with a
      // borrow of 1.
      limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    trim();
  }
  /// Divides by a small number; returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      // The rest is below the divisor, so each quotient digit fits in 32 bits; the divisor must
      // not be zero.
      std::uint64_t dividend = rest << 32 | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(dividend / divisor);
      rest = dividend % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(rest);
  }
  std::string decimal() const {
    if (isZero()) return "0";
    BigUint rest = *this;
    std::string digits;
    while (!rest.isZero()) digits += static_cast<char>('0' + rest.divide(10));
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

/// A binary value: significand * 2^exponent.
struct Binary {
  std::uint64_t significand = 0;
  int exponent = 0;
};

/// Returns floor(num / den), and whether a remainder is left.
inline BigUint quotient(BigUint num, const BigUint& den, bool& rest) {
  BigUint q;
  // Long division in binary, from the highest possible quotient bit down. For 7 / 2, s starts at
  // 1: 7 - 4 leaves 3 and sets a bit, then 3 - 2 leaves 1 and sets the next, so q is 3 with a
  // remainder. The divisor must not be zero.
  for (int s = std::max(0, num.bitLength() - den.bitLength()); s >= 0; --s) {
    BigUint part = den.shiftedLeft(s);
    q = q.shiftedLeft(1);
    if (compare(num, part) >= 0) {
      num.subtract(part);
      q.add(1);
    }
  }
  rest = !num.isZero();
  return q;
}

/// Returns num/den rounded to nearest, ties to even, to a significand of at
/// most `bits` bits (up to 64), with a unit no finer than 2^lowestUnit.
inline Binary roundRational(const BigUint& num, const BigUint& den, int bits,
                            int lowestUnit = -100000) {
  auto scaled = [&](int unit, BigUint& left, BigUint& right) {  // num / (den * 2^unit)
    // A negative unit enlarges the numerator instead of dividing, so both sides stay whole and
    // exact.
    left = unit >= 0 ? num : num.shiftedLeft(-unit);
    right = unit >= 0 ? den.shiftedLeft(unit) : den;
  };
  // Find the unit u with num/den in [2^(bits-1), 2^bits) * 2^u.
  int u = num.bitLength() - den.bitLength() - bits;
  BigUint left, right;
  for (;;) {
    scaled(u, left, right);
    if (compare(left, right.shiftedLeft(bits)) >= 0) {
      ++u;
    } else if (compare(left, right.shiftedLeft(bits - 1)) < 0) {
      --u;
    } else {
      break;
    }
  }
  // A raised unit leaves fewer significant bits, as for subnormal numbers.
  u = std::max(u, lowestUnit);
  scaled(u, left, right);
  bool rest;
  BigUint twice = quotient(left.shiftedLeft(1), right, rest);  // twice the value in units
  BigUint kept = twice.halved();
  // The lowest bit of the doubled value is the half: 2.5 gives 5 and stays 2, 3.5 gives 7 and
  // becomes 4, while 2.6 leaves a rest and becomes 3.
  if (twice.bit(0) && (rest || kept.bit(0))) kept.add(1);
  // Rounding up can reach 2^bits, one bit too wide; with 3 bits, 7.5 becomes 8, kept as 4 with the
  // next larger unit.
  if (compare(kept, BigUint(1).shiftedLeft(bits)) == 0) {
    kept = kept.halved();
    ++u;
  }
  return {kept.low64(), u};
}

}  // namespace kelvo::test
