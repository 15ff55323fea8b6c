#include <langinfo.h>

#include <clocale>
#include <string>

#include "platform/locale.h"

namespace kelvo::platform {

C1Controls terminalC1Controls() {
  // The locale is taken from the environment only to read its character set;
  // the C locale is put back, so that nothing else changes with it.
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  return c1ControlsForCodeset(codeset);
}

}  // namespace kelvo::platform
