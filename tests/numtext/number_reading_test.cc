// Number reading against its table and an exact reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "base/run_failure.h"
#include "numtext/exact_reference.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

using test::BigUint;
using test::Binary;
using test::roundRational;

// Comparing bits tells 0.0 from -0.0, which == treats as equal.
std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct ReadCase {
  std::string text;
  std::optional<double> value;  // nothing: reading fails
};

TEST(NumberReadingTest, EveryTabledCase) {
  // Blanks between digits are skipped, while a comma ends the number. Behind & the digits are
  // octal, so &17 is 8 + 7 = 15, and &O19 stops before the 9. Hexadecimal values that fit in 16
  // bits are signed, so &HFFFF is -1, but a closing & makes it 65535. 9007199254740993 is 2^53 +
  // 1, halfway between two doubles, and goes to the even one.
  const ReadCase cases[] = {
      {"", 0.0},
      {"   12345", 12345.0},
      {"12345 BYTES", 12345.0},
      {"12,345", 12.0},
      {"1 234", 1234.0},
      {"1\t234", 1234.0},
      {"- 7", -7.0},
      {"+-7", 0.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1.2.3", 1.2},
      {"1E3", 1000.0},
      {"1e3", 1000.0},
      {"1D3", 1000.0},
      {"1 E 3", 1000.0},
      {"2.5E-1", 0.25},
      {"12 E", 12.0},
      {"12 E-", 12.0},
      {"12 E5", 1200000.0},
      {"E5", 0.0},
      {"BYTES", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"-0", 0.0},
      {"0012", 12.0},
      {"1E308", 1e308},
      {"1E309", std::nullopt},
      {"1E99999", std::nullopt},
      {"1E-400", 0.0},
      {"1E-99999", 0.0},
      {"5%", 5.0},
      {"5 %", 5.0},
      {"5 !", 5.0},
      {"5#", 5.0},
      {"-32768%", -32768.0},
      {"32768%", std::nullopt},
      {"1.5%", std::nullopt},
      {"12.%", std::nullopt},
      {"%", std::nullopt},
      {"2147483647&", 2147483647.0},
      {"2147483648&", std::nullopt},
      {"&H1F", 31.0},
      {"&h1f", 31.0},
      {"&17", 15.0},
      {"&O17", 15.0},
      {"&O19", 1.0},
      {"&HFFFF", -1.0},
      {"&HFFFF&", 65535.0},
      {"&H10000", 65536.0},
      {"&H 1F", 0.0},
      {"&B101", 0.0},
      {"&", 0.0},
      {"&H", 0.0},
      {"&H8000", -32768.0},
      {"&H7FFF", 32767.0},
      {"&HFFFFFFFF", -1.0},
      {"&H-1F", -31.0},
      {"&HFFFF%", -1.0},
      {"\n\t 7", 7.0},
      {"1E-1", 0.1},
      {"12345 E5X", 1234500000.0},
      {"999999999999999", 999999999999999.0},
      {"9007199254740993", 9007199254740992.0},
      {"12345678901234567890", 12345678901234567168.0},
      {"7 ", 7.0},
      {"7 7", 77.0},
  };
  for (const ReadCase& c : cases) {
    if (c.value) {
      double got = readNumber(c.text);
      EXPECT_EQ(bitsOf(got), bitsOf(*c.value)) << '"' << c.text << "\" gave " << got;
    } else {
      EXPECT_THROW(readNumber(c.text), RunFailure) << '"' << c.text << '"';
    }
  }
}

TEST(NumberReadingTest, ZeroIsPositiveWhateverTheSign) {
  EXPECT_FALSE(std::signbit(readNumber("-0")));
  EXPECT_FALSE(std::signbit(readNumber("-")));
  EXPECT_FALSE(std::signbit(readNumber("-0E5")));
}

TEST(NumberReadingTest, OnlyTheReadingWindowIsExamined) {
  std::string blanks(250, ' ');
  EXPECT_EQ(readNumber("1" + blanks + "2345"), 12345.0);  // 255 characters from the "1"
  // The 6 is the 256th character, so it is left out.
  EXPECT_EQ(readNumber("1" + blanks + "23456"), 12345.0);
  EXPECT_EQ(readNumber(std::string(300, ' ') + "7"), 7.0);  // leading blanks are not counted
  // 1 + 253 + 1 = 255, so the mark is the last character examined.
  EXPECT_EQ(readNumber("5" + std::string(253, ' ') + "%"), 5.0);
  EXPECT_EQ(readNumber("5" + std::string(254, ' ') + "%"), 5.0);  // the mark lies outside
}

TEST(NumberReadingTest, ACarriageReturnIsSkippedInsideButDoesNotStartAText) {
  EXPECT_EQ(readNumber("1\r2"), 12.0);
  // Behind a CR, "&" is no radix prefix but a type mark on a number without digits.
  EXPECT_THROW(readNumber("\r&H1F"), RunFailure);
}

/// The reference: digits * 10^power by the rules, on exact values; nothing on overflow.
std::optional<double> referenceValue(std::uint64_t digits, int power) {
  // Three roundings follow one another on purpose: the power of ten to 64 bits, its product with
  // the digits to 64 bits, and that to a double. Rounding the exact value once could differ in the
  // last bit, so the steps must not be merged.
  Binary ten = power >= 0 ? roundRational(BigUint::powerOf(10, power), BigUint(1), 64)
                          : roundRational(BigUint(1), BigUint::powerOf(10, -power), 64);
  BigUint product = BigUint::product(ten.significand, digits);
  Binary held = roundRational(product, BigUint(1), 64);
  // The limit tested next is halfway between the largest double and 2^1024, where rounding to
  // nearest would already go up to 2^1024. ~0 - 1023 is 2^64 - 1024, the significand of that
  // point.
  int exponent = ten.exponent + held.exponent;
  // 2^1024 - 2^970 = (2^64 - 2^10) * 2^960, and held is a 64-bit significand.
  if (exponent > 960 || (exponent == 960 && held.significand >= ~std::uint64_t{0} - 1023))
    return std::nullopt;
  // At most one of the two shifts is not zero, so the fraction stays exact for either sign of the
  // exponent.
  BigUint num = BigUint(held.significand).shiftedLeft(std::max(0, exponent));
  BigUint den = BigUint(1).shiftedLeft(std::max(0, -exponent));
  // 2^-1074 is the smallest subnormal double; the limit on the unit rounds tiny values once, at
  // their reduced precision.
  Binary nearest = roundRational(num, den, 53, -1074);
  // The significand has at most 53 bits and the unit is one a double can hold, so neither the
  // conversion nor ldexp rounds again.
  return std::ldexp(static_cast<double>(nearest.significand), nearest.exponent);
}

// The text must stand for digits * 10^power after any cut, and digits must not be zero, because
// roundRational cannot scale zero.
void expectAgreement(const std::string& text, std::uint64_t digits, int power) {
  std::optional<double> expected = referenceValue(digits, power);
  if (!expected) {
    EXPECT_THROW(readNumber(text), RunFailure) << text;
    return;
  }
  double got = readNumber(text);
  // ASSERT leaves only this function, so a loop in the caller goes on to its next number.
  ASSERT_EQ(bitsOf(got), bitsOf(*expected)) << text << " gave " << got << ", not " << *expected;
}

TEST(NumberReadingTest, WholeNumbersOfUpToFifteenDigitsAreExact) {
  // A fixed seed gives the same numbers in every run, so a failure can be repeated.
  std::mt19937_64 random(1);
  std::uint64_t low = 0;
  // Goes through the ranges 0 to 9, 10 to 99 and so on, because one draw over the whole range
  // would hardly ever give a short number. Fifteen digits stay below 2^53, so the conversion to
  // double is exact.
  for (std::uint64_t high = 9; high < 1'000'000'000'000'000; high = high * 10 + 9) {
    std::uniform_int_distribution<std::uint64_t> pick(low, high);
    for (int i = 0; i < 2000; ++i) {
      std::uint64_t n = pick(random);
      ASSERT_EQ(readNumber(std::to_string(n)), static_cast<double>(n)) << n;
    }
    low = high + 1;
  }
}

TEST(NumberReadingTest, LongMantissasKeepEighteenDigitsCutNotRounded) {
  std::mt19937_64 random(2);
  for (int i = 0; i < 4000; ++i) {
    int length = 16 + static_cast<int>(random() % 25);  // 16 to 40 digits
    // The first digit is not zero, so the 18 digits kept are counted from the start of the text.
    std::string text(1, static_cast<char>('1' + random() % 9));
    for (int d = 1; d < length; ++d) text += static_cast<char>('0' + random() % 10);
    // The point may also stand before the first digit or after the last.
    int point = static_cast<int>(random() % (length + 1));
    std::uint64_t digits = std::stoull(text.substr(0, std::min(length, 18)));
    // Digits cut off raise the power and digits behind the point lower it: with 20 digits and the
    // point after 5, it is 2 - 15 = -13.
    int power = std::max(0, length - 18) - (length - point);
    std::string written = text.substr(0, static_cast<std::size_t>(point)) + "." +
                          text.substr(static_cast<std::size_t>(point));
    expectAgreement(written, digits, power);
  }
}

TEST(NumberReadingTest, ExponentsAcrossTheWholeRangeAgreeToTheBit) {
  std::mt19937_64 random(3);
  // The three kinds of power run from -345 to -306, from 290 to 311 and from -360 to 319.
  for (int i = 0; i < 20000; ++i) {
    int length = 1 + static_cast<int>(random() % 18);
    // The 1 added keeps zero out, giving 1 to 10^length - 1.
    std::uint64_t digits = 1 + random() % static_cast<std::uint64_t>(std::pow(10.0, length) - 1);
    // Mostly the whole range, often the subnormal and overflow borders.
    int power = i % 3 == 0   ? -345 + static_cast<int>(random() % 40)
                : i % 3 == 1 ? 290 + static_cast<int>(random() % 22)
                             : -360 + static_cast<int>(random() % 680);
    expectAgreement(std::to_string(digits) + "E" + std::to_string(power), digits, power);
  }
}

TEST(NumberReadingTest, TheOverflowBorderIsExact) {
  EXPECT_EQ(readNumber("1.7976931348623157E308"), std::numeric_limits<double>::max());
  // This lies just above the halfway point to 2^1024, about 1.79769313486231581E308, so it must
  // fail.
  EXPECT_THROW(readNumber("1.7976931348623159E308"), RunFailure);
  EXPECT_EQ(readNumber("4.9406564584124654E-324"), std::numeric_limits<double>::denorm_min());
  // Half of the smallest subnormal is about 2.47E-324, and 2E-324 lies below it, so it becomes
  // zero without failing.
  EXPECT_EQ(readNumber("2E-324"), 0.0);
}

}  // namespace
}  // namespace kelvo
