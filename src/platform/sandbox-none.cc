// No confinement: where the system offers none that this program uses, and in
// the sanitizer and fuzzing builds, whose runtimes make calls of their own.
#include "platform/sandbox.h"

namespace kelvo::platform {

bool enterSandbox() {
  return false;
}

}  // namespace kelvo::platform
