#pragma once
// Number text: the lenient reading of a size into a Double, the Single
// arithmetic of the totals, and the seven-digit writing of a Single.
#include <string>
#include <string_view>

namespace kelvo {

/// Returns the number at the start of a text by Kelvo's lenient rules (0 when
/// there is none); throws RunFailure on an overflow or a type mark that does not fit.
double readNumber(std::string_view text);

/// Returns the Single nearest to a Double (ties to even); throws RunFailure
/// when it would be infinite. Too small a value gives zero.
float roundToSingle(double value);

/// Returns the sum of two Singles rounded to nearest (ties to even); throws
/// RunFailure when it would be infinite.
float addSingles(float total, float addend);

/// Returns the text of a finite Single: a sign position ("-" or a blank), then
/// at most seven significant digits in plain form or in exponent form.
std::string singleToText(float value);

}  // namespace kelvo
