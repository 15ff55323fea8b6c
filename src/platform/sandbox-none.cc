// No confinement: where the system offers none that this program uses, and in
// the sanitizer and fuzzing builds, whose runtimes make calls of their own.
#include <cstdint>

#include "platform/sandbox.h"

namespace kelvo::platform {

void keepOnlyTheFilesOf(std::intptr_t) {}

bool enterSandbox(std::intptr_t) {
  return false;
}

bool enterHostSandbox(std::intptr_t, std::intptr_t) {
  return false;
}

}  // namespace kelvo::platform
