#pragma once
#include <string_view>

namespace pkzip {

/// Tells whether a name matches a pattern of "*" (any run of bytes) and "?"
/// (any one byte), letters compared without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace pkzip
