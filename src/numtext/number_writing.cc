// Number writing: a single as the system's number text, seven significant digits.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "numtext/numtext.h"

namespace kelvo {
namespace {

/// A value's significant digits (no trailing zeros) and the power of ten of the last one.
struct SignificantDigits {
  std::string digits;
  int lastPower = 0;
};

/// Returns the digits of a non-zero magnitude: rounded to 16 digits, nearest
/// and ties to even, then to 7 with a dropped half rounding up.
SignificantDigits significantDigitsOf(double magnitude) {
  char buffer[32];
  // "d.ddddddddddddddde+XX": the exact value rounded to 16 significant digits.
  // The C library's conversion, not the C++ one: that one alone would load
  // the maths library into every run, for its rounding-mode calls.
  int length = std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);
  std::string_view text(buffer, static_cast<std::size_t>(length));
  std::size_t exponentAt = text.find('e');
  int power = std::stoi(std::string(text.substr(exponentAt + 1)));
  std::string digits(text.substr(0, 1));
  digits.append(text.substr(2, 15));

  bool roundUp = digits[7] >= '5';
  digits.resize(7);
  if (roundUp) {
    int i = 6;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
      digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits.assign(1, '1');
      ++power;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, power - static_cast<int>(digits.size()) + 1};
}

/// Writes the digits as a plain decimal, with no zero in front of the point.
std::string plainForm(const SignificantDigits& value) {
  const std::string& digits = value.digits;
  int n = static_cast<int>(digits.size());
  int p = n + value.lastPower;
  std::string text;
  if (p >= n) {
    text.append(digits).append(static_cast<std::size_t>(p - n), '0');
  } else if (p > 0) {
    text.append(digits, 0, static_cast<std::size_t>(p)).append(1, '.');
    text.append(digits, static_cast<std::size_t>(p));
  } else {
    text.append(1, '.').append(static_cast<std::size_t>(-p), '0').append(digits);
  }
  return text;
}

/// Writes the digits as d.dddE+XX, the exponent with a sign and at least two digits.
std::string exponentForm(const SignificantDigits& value) {
  const std::string& digits = value.digits;
  int e = static_cast<int>(digits.size()) - 1 + value.lastPower;
  std::string text(1, digits[0]);
  if (digits.size() > 1) text.append(1, '.').append(digits, 1);
  text.append(e >= 0 ? "E+" : "E-");
  int magnitude = std::abs(e);
  if (magnitude < 10) text.append(1, '0');
  text.append(std::to_string(magnitude));
  return text;
}

}  // namespace

std::string singleToText(float value) {
  if (value == 0.0f) return " 0";
  SignificantDigits digits = significantDigitsOf(std::fabs(static_cast<double>(value)));
  int n = static_cast<int>(digits.digits.size());
  bool plain = digits.lastPower >= -7 && n + digits.lastPower <= 7;
  std::string text(1, std::signbit(value) ? '-' : ' ');
  text.append(plain ? plainForm(digits) : exponentForm(digits));
  return text;
}

}  // namespace kelvo
