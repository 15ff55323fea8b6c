#pragma once
#include <stdexcept>
#include <string>

namespace kelvo {

/// The one failure type: anything that stops a run. Its text is a reason for
/// standard error only; the error screen is the same whatever failed.
class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace kelvo
