#pragma once
// Number text: the lenient reading of a size into a Double, the Single
// arithmetic of the totals (inline: the scan does it for every entry), and
// the seven-digit writing of a Single.
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

#include "base/run_failure.h"

namespace kelvo {

/// Returns the number at the start of a text by Kelvo's lenient rules (0 when
/// there is none); throws RunFailure on an overflow or a type mark that does not fit.
double readNumber(std::string_view text);

/// Returns the value as a binary32 in memory holds it. Where float results
/// are kept wider (an x87 unit: FLT_EVAL_METHOD is not 0), a store rounds each
/// one to a Single, as every other target does in its registers. From 64 bits
/// of significand to 24 the second rounding never changes a correctly rounded sum.
inline float storedAsSingle(float value) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    return value;
  } else {
    volatile float stored = value;
    return stored;
  }
}

/// Returns the Single nearest to a Double (ties to even); throws RunFailure
/// when it would be infinite. Too small a value gives zero.
inline float roundToSingle(double value) {
  float single = storedAsSingle(static_cast<float>(value));
  if (std::isinf(single)) throw RunFailure("a size is too large");
  return single;
}

/// Returns the sum of two Singles rounded to nearest (ties to even); throws
/// RunFailure when it would be infinite.
inline float addSingles(float total, float addend) {
  float sum = storedAsSingle(total + addend);
  if (std::isinf(sum)) throw RunFailure("the total size is too large");
  return sum;
}

/// Returns the text of a finite Single: a sign position ("-" or a blank), then
/// at most seven significant digits in plain form or in exponent form.
std::string singleToText(float value);

}  // namespace kelvo
