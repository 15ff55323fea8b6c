// Number reading: the lenient rules that turn a size's text into a double.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/run_failure.h"
#include "base/text.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

constexpr std::size_t kReadingWindow = 255;
constexpr int kSignificantDigitsUsed = 18;
constexpr std::int64_t kExponentCap = 1'000'000'000;

/// 10^k held to a 64-bit significand: significand * 2^exponent.
struct PowerOfTen {
  std::uint64_t significand;
  int exponent;
};
constexpr int kLowestPower = -350;
constexpr int kHighestPower = 310;
constexpr PowerOfTen kPowersOfTen[] = {
#include "numtext/powers_of_ten.inc"
};
static_assert(std::size(kPowersOfTen) == kHighestPower - kLowestPower + 1);

/// Tells whether a byte is one that a decimal number skips wherever it stands.
bool isIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

/// An unsigned 128-bit number in two 64-bit halves, the same on every target.
struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

/// Returns a * b exactly, from four products of 32-bit halves.
Wide multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFF;
  std::uint64_t lowLow = (a & kLow32) * (b & kLow32);
  std::uint64_t lowHigh = (a & kLow32) * (b >> 32);
  std::uint64_t highLow = (a >> 32) * (b & kLow32);
  std::uint64_t highHigh = (a >> 32) * (b >> 32);
  std::uint64_t middle = (lowLow >> 32) + (lowHigh & kLow32) + (highLow & kLow32);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          middle << 32 | (lowLow & kLow32)};
}

/// Returns the bit length of a non-zero number.
int bitLength(Wide value) {
  if (value.high != 0) return 128 - std::countl_zero(value.high);
  return 64 - std::countl_zero(value.low);
}

/// A number shifted right and rounded, which may have reached 2^64.
struct Shifted {
  std::uint64_t kept;  ///< the result, when it is below 2^64
  bool carried;        ///< the rounding carried into a 65th bit: the result is 2^64
};

/// Returns value >> drop rounded to nearest, ties to even, for drop from 1 to
/// 64 and a value below 2^(64 + drop).
Shifted shiftRounded(Wide value, int drop) {
  std::uint64_t kept = drop == 64 ? value.high : value.high << (64 - drop) | value.low >> drop;
  std::uint64_t rest = drop == 64 ? value.low : value.low & ((std::uint64_t{1} << drop) - 1);
  std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (kept & 1) != 0)) {
    if (++kept == 0) return {0, true};
  }
  return {kept, false};
}

/// Returns 2^k as a Double, for k from -1074 to 1023.
double powerOfTwo(int k) {
  std::uint64_t bits =
      k >= -1022 ? static_cast<std::uint64_t>(k + 1023) << 52 : std::uint64_t{1} << (k + 1074);
  return std::bit_cast<double>(bits);
}

/// Returns the Double nearest to r * 2^s, for 2^63 <= r < 2^64, subnormals included.
double nearestDouble(std::uint64_t r, int s) {
  int exponent = s + 63;
  int drop = exponent >= -1022 ? 11 : 11 + (-1022 - exponent);
  if (drop > 64) return 0.0;
  Shifted kept = shiftRounded({0, r}, drop);
  // kept fits the grid of the result, so scaling it by a power of two is exact.
  return static_cast<double>(kept.kept) * powerOfTwo(s + drop);
}

/// Returns digits * 10^power as a Double: the power held to 64 bits, the
/// product rounded to 64 bits, then to a Double; throws RunFailure on overflow.
double scaledByPowerOfTen(std::uint64_t digits, std::int64_t power) {
  if (power > kHighestPower) throw RunFailure("a number is too large");
  if (power < kLowestPower) return 0.0;
  // A whole number below 2^53 goes through every rounding unchanged.
  if (power == 0 && digits < (std::uint64_t{1} << 53)) return static_cast<double>(digits);
  const PowerOfTen& ten = kPowersOfTen[power - kLowestPower];
  Wide product = multiply(digits, ten.significand);
  int length = bitLength(product);
  int s = ten.exponent;
  std::uint64_t r;
  if (length <= 64) {
    r = product.low << (64 - length);
    s -= 64 - length;
  } else {
    Shifted kept = shiftRounded(product, length - 64);
    s += length - 64;
    r = kept.kept;
    if (kept.carried) {  // 2^64, held as 2^63 one power of two higher
      r = std::uint64_t{1} << 63;
      ++s;
    }
  }
  // The smallest magnitude that rounds to infinity: 2^1024 - 2^970 = (2^64 - 2^10) * 2^960.
  if (s > 960 || (s == 960 && r >= ~std::uint64_t{0} - 1023))
    throw RunFailure("a number is too large");
  return nearestDouble(r, s);
}

/// Reads a decimal number from a text window, skipping the ignored bytes.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view window) : window_(window) {}

  double read() {
    bool negative = readSign();
    readMantissa();
    std::int64_t exponent = readExponent();
    checkTypeMark(negative);
    if (digits_ == 0) return 0.0;
    double magnitude = scaledByPowerOfTen(digits_, pointShift_ + exponent);
    return negative ? -magnitude : magnitude;
  }

 private:
  /// Returns the next byte that is not ignored, without taking it, or -1 at the end.
  int peek() {
    while (at_ < window_.size() && isIgnored(window_[at_])) ++at_;
    return at_ < window_.size() ? static_cast<unsigned char>(window_[at_]) : -1;
  }

  bool readSign() {
    int c = peek();
    if (c != '+' && c != '-') return false;
    ++at_;
    return c == '-';
  }

  void readMantissa() {
    for (int c = peek();; c = peek()) {
      if (isDigit(c)) {
        takeDigit(c - '0');
      } else if (c == '.' && !sawPoint_) {
        sawPoint_ = true;
      } else {
        return;
      }
      ++at_;
    }
  }

  /// Keeps the first 18 significant digits; later ones only move the point.
  void takeDigit(int digit) {
    sawDigit_ = true;
    if (used_ == 0 && digit == 0) {
      if (sawPoint_) --pointShift_;
    } else if (used_ < kSignificantDigitsUsed) {
      digits_ = digits_ * 10 + static_cast<std::uint64_t>(digit);
      ++used_;
      if (sawPoint_) --pointShift_;
    } else if (!sawPoint_) {
      ++pointShift_;
    }
  }

  /// Reads "E" or "D", a sign and digits; returns the exponent, held within a cap.
  std::int64_t readExponent() {
    int next = peek();
    char letter = upperCased(static_cast<char>(next));
    if (next < 0 || (letter != 'E' && letter != 'D')) return 0;
    sawExponent_ = true;
    ++at_;
    bool negative = readSign();
    std::int64_t exponent = 0;
    for (int c = peek(); isDigit(c); c = peek()) {
      exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
      ++at_;
    }
    return negative ? -exponent : exponent;
  }

  /// Takes a type mark; throws RunFailure when "%" or "&" does not fit the number.
  void checkTypeMark(bool negative) {
    int mark = peek();
    if (mark == '#' || mark == '!') ++at_;
    if (mark != '%' && mark != '&') return;
    std::int64_t low = mark == '%' ? -32768 : -2147483648LL;
    std::int64_t high = mark == '%' ? 32767 : 2147483647LL;
    bool whole = sawDigit_ && !sawPoint_ && !sawExponent_ && pointShift_ == 0;
    auto value = static_cast<std::int64_t>(digits_);
    if (negative) value = -value;
    if (!whole || value < low || value > high)
      throw RunFailure("a number does not fit its type mark");
    ++at_;
  }

  std::string_view window_;
  std::size_t at_ = 0;
  std::uint64_t digits_ = 0;
  int used_ = 0;
  std::int64_t pointShift_ = 0;
  bool sawDigit_ = false;
  bool sawPoint_ = false;
  bool sawExponent_ = false;
};

/// Returns the value of a digit in the radix, or -1.
int radixDigit(char c, int radix) {
  int u = static_cast<unsigned char>(upperCased(c));
  int value = isDigit(u) ? u - '0' : (u >= 'A' && u <= 'F') ? u - 'A' + 10 : -1;
  return value < radix ? value : -1;
}

/// Reads a hexadecimal or octal number from the byte after its "&".
double readRadixNumber(std::string_view text) {
  int radix = 8;
  if (!text.empty()) {
    char letter = upperCased(text[0]);
    if (letter == 'H' || letter == 'O') {
      radix = letter == 'H' ? 16 : 8;
      text.remove_prefix(1);
    }
  }
  std::string_view window = text.substr(0, kReadingWindow);
  std::size_t at = 0;
  bool negative = false;
  if (at < window.size() && (window[at] == '-' || window[at] == '+'))
    negative = window[at++] == '-';
  std::uint32_t pattern = 0;  // digits past 32 bits fall off the top
  for (int digit; at < window.size() && (digit = radixDigit(window[at], radix)) >= 0; ++at)
    pattern = pattern * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
  if (negative) pattern = 0u - pattern;
  char mark = at < window.size() ? window[at] : '\0';
  if ((pattern >> 16) == 0 && mark != '&')
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern));
  if (mark == '%') throw RunFailure("a number does not fit its type mark");
  return static_cast<std::int32_t>(pattern);
}

/// The most digits a whole number may have and still be below 2^53, where every rule keeps it as it
/// is.
constexpr std::size_t kPlainDigits = 15;

/// Returns the value of a text of 1 to 15 digits and nothing else, the sizes
/// of a listing; nothing for any other text, which the full rules read.
std::optional<double> plainWholeNumber(std::string_view text) {
  if (text.size() > kPlainDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};  // wraps for bytes below '0'
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<double>(value);
}

}  // namespace

double readNumber(std::string_view text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n'))
    text.remove_prefix(1);
  if (text.empty()) return 0.0;
  if (std::optional<double> plain = plainWholeNumber(text)) return *plain;
  if (text[0] == '&') return readRadixNumber(text.substr(1));
  return DecimalReader(text.substr(0, kReadingWindow)).read();
}

}  // namespace kelvo
