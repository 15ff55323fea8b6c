// Single-precision rounding and addition, an overflow a run-time failure.
#include <cmath>

#include "base/run_failure.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

/// Returns the value as a binary32 in memory holds it. An x87 unit keeps
/// floats wider than 32 bits in its registers; the store rounds each result
/// to a Single, as on every other target. From 64 bits of significand to 24
/// the second rounding never changes a correctly rounded sum.
float storedAsSingle(float value) {
  volatile float stored = value;
  return stored;
}

}  // namespace

float roundToSingle(double value) {
  float single = storedAsSingle(static_cast<float>(value));
  if (std::isinf(single)) throw RunFailure("a size is too large");
  return single;
}

float addSingles(float total, float addend) {
  float sum = storedAsSingle(total + addend);
  if (std::isinf(sum)) throw RunFailure("the total size is too large");
  return sum;
}

}  // namespace kelvo
