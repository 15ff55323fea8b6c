#include <cmath>

#include "base/run_failure.h"
#include "numtext/numtext.h"

namespace kelvo {

float roundToSingle(double value) {
  float single = static_cast<float>(value);
  if (std::isinf(single)) throw RunFailure("a size is too large");
  return single;
}

float addSingles(float total, float addend) {
  float sum = total + addend;
  if (std::isinf(sum)) throw RunFailure("the total size is too large");
  return sum;
}

}  // namespace kelvo
