// No confinement where the system offers none that this program uses.
#include "platform/sandbox.h"

namespace kelvo::platform {

bool enterSandbox() {
  return false;
}

}  // namespace kelvo::platform
