// Number writing against its table and an exact reference.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "numtext/exact_reference.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

TEST(NumberWritingTest, EveryTabledCase) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {5.0f, " 5"},
      {100.0f, " 100"},
      {65536.0f, " 65536"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {10000005.0f, " 1.000001E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {33554432.0f, " 3.355443E+07"},
      {123456789.0f, " 1.234568E+08"},
      {4294967296.0f, " 4.294967E+09"},
      {99999997952.0f, " 1E+11"},
      {1234567.5f, " 1234568"},
      {4999999.5f, " 5000000"},
      {999999.9375f, " 999999.9"},
      {123.4568f, " 123.4568"},
      {0.5f, " .5"},
      {2.5f, " 2.5"},
      {0.1f, " .1"},
      {0.0000012f, " .0000012"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {0.00000015f, " 1.5E-07"},
      {0.01234567f, " 1.234567E-02"},
      {-5.0f, "-5"},
      {-0.5f, "-.5"},
      {-12345678.0f, "-1.234568E+07"},
      {1e38f, " 1E+38"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(singleToText(value), text) << value;
}

/// The reference: the text of a finite non-zero Single from its exact decimal value.
std::string referenceText(float value) {
  int binaryExponent;
  float fraction = std::frexp(std::fabs(value), &binaryExponent);
  auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  int e = binaryExponent - 24;  // |value| = significand * 2^e
  test::BigUint exact(significand);
  int lastPower = 0;  // power of ten of the exact digits' last digit
  if (e >= 0) {
    exact = exact.shiftedLeft(e);
  } else {
    for (int i = 0; i < -e; ++i) exact.multiply(5);
    lastPower = e;
  }
  std::string digits = exact.decimal();
  int firstPower = lastPower + static_cast<int>(digits.size()) - 1;

  // To 16 digits, nearest with ties to even; then to 7, a half rounding up.
  auto roundAt = [](std::string& d, std::size_t keep, bool up) {
    d.resize(keep);
    if (!up) return false;
    for (std::size_t i = keep; i-- > 0;) {
      if (d[i] != '9') {
        ++d[i];
        return false;
      }
      d[i] = '0';
    }
    d.insert(d.begin(), '1');
    d.pop_back();
    return true;
  };
  if (digits.size() > 16) {
    bool rest = digits.find_first_not_of('0', 17) != std::string::npos;
    char next = digits[16];
    bool up = next > '5' || (next == '5' && (rest || (digits[15] - '0') % 2 == 1));
    if (roundAt(digits, 16, up)) ++firstPower;
  }
  if (digits.size() > 7 && roundAt(digits, 7, digits[7] >= '5')) ++firstPower;
  digits.erase(digits.find_last_not_of('0') + 1);
  int n = static_cast<int>(digits.size());
  int q = firstPower - n + 1;

  std::string text(1, value < 0 ? '-' : ' ');
  int p = n + q;
  if (q >= -7 && p <= 7) {
    if (p >= n) return text.append(digits).append(static_cast<std::size_t>(p - n), '0');
    if (p > 0)
      return text.append(digits, 0, static_cast<std::size_t>(p))
          .append(".")
          .append(digits, static_cast<std::size_t>(p));
    return text.append(".").append(static_cast<std::size_t>(-p), '0').append(digits);
  }
  text.append(digits, 0, 1);
  if (n > 1) text.append(".").append(digits, 1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", firstPower >= 0 ? '+' : '-',
                std::abs(firstPower));
  return text.append(exponent);
}

TEST(NumberWritingTest, RandomSinglesAgreeWithTheExactReference) {
  std::mt19937 random(4);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t bits = static_cast<std::uint32_t>(random());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value == 0.0f) continue;
    ASSERT_EQ(singleToText(value), referenceText(value)) << bits;
  }
}

TEST(NumberWritingTest, WholeTotalsSwitchToExponentFormAtTenMillion) {
  for (float total = 9999990.0f; total <= 10000010.0f; total += 1.0f) {
    std::string text = singleToText(total);
    EXPECT_EQ(text.find('E') != std::string::npos, total >= 10000000.0f) << text;
  }
}

TEST(SingleArithmeticTest, RoundsToNearestAndFailsOnlyOnOverflow) {
  EXPECT_EQ(roundToSingle(16777217.0), 16777216.0f);
  EXPECT_EQ(roundToSingle(16777219.0), 16777220.0f);  // a tie goes to even
  EXPECT_EQ(addSingles(16777216.0f, 1.0f), 16777216.0f);
  EXPECT_EQ(addSingles(16777216.0f, 2.0f), 16777218.0f);
  EXPECT_EQ(roundToSingle(1e-50), 0.0f);
  // Halfway between the largest Single and 2^128: the tie goes to even, which is infinity.
  const double halfway = 3.4028235677973366e38;
  EXPECT_EQ(roundToSingle(std::nextafter(halfway, 0.0)), std::numeric_limits<float>::max());
  EXPECT_THROW(roundToSingle(halfway), RunFailure);
  EXPECT_THROW(roundToSingle(1e39), RunFailure);
  EXPECT_THROW(addSingles(std::numeric_limits<float>::max(), 3e38f), RunFailure);
}

TEST(SingleArithmeticTest, EveryStepRoundsToASingleOnEveryTarget) {
  // Sizes read and added as the scan does. Each total differs from the one a
  // sum kept wider than 32 bits between the steps would give (an x87 unit's).
  struct Case {
    std::vector<const char*> sizes;
    float total;  // its bits are compared; infinity stands for a refusal
    const char* text;
  };
  constexpr float kLargest = std::numeric_limits<float>::max();
  constexpr float kRefused = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{"16777216", "1", "1"}, 16777216.0f, " 1.677722E+07"},  // wider: 16777218
      {{"1", "16777216", "1", "1", "1"}, 16777216.0f, " 1.677722E+07"},
      {{"33554432", "2", "1"}, 33554432.0f, " 3.355443E+07"},  // wider: 33554436
      {{"1", "4E-8", "4E-8"}, 1.0f, " 1"},                     // wider: 1.0000001
      {{"16777217"}, 16777216.0f, " 1.677722E+07"},  // the edges of a Single's whole numbers
      {{"16777219"}, 16777220.0f, " 1.677722E+07"},
      {{"9007199254740993"}, 9007199254740992.0f, " 9.007199E+15"},  // and of a Double's
      {{"9007199254740995"}, 9007199254740992.0f, " 9.007199E+15"},
      // Each step stays the largest Single; kept wider, the two additions would cross
      // the halfway point to 2^128 and be refused.
      {{"3.4028234663852886E38", "1E31", "1E31"}, kLargest, " 3.402823E+38"},
      {{"3.4028235677973366E38"}, kRefused, ""},  // the halfway point itself, a tie to 2^128
      {{"3.4028234663852886E38", "2.0282409603651670E31"}, kRefused, ""},
  };
  for (const Case& c : cases) {
    float total = 0;
    try {
      for (const char* size : c.sizes) total = addSingles(total, roundToSingle(readNumber(size)));
    } catch (const RunFailure&) {
      total = kRefused;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(total), std::bit_cast<std::uint32_t>(c.total))
        << c.sizes.front() << ": " << total;
    if (total != kRefused) {
      EXPECT_EQ(singleToText(total), c.text) << c.sizes.front();
    }
  }
}

}  // namespace
}  // namespace kelvo
