// The user's character set on POSIX, from the locale.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/locale.h"

namespace kelvo::platform {

C1Controls terminalC1Controls() {
  // The locale is taken from the environment to read its character set. The
  // C locale is put back, so that nothing else changes with it, except under
  // a multi-byte set other than UTF-8: its characters are read by the C
  // library, in that locale.
  std::setlocale(LC_CTYPE, "");
  C1Controls c1 = c1ControlsForCodeset(nl_langinfo(CODESET), MB_CUR_MAX);
  if (c1 != C1Controls::multiByte) std::setlocale(LC_CTYPE, "C");
  return c1;
}

}  // namespace kelvo::platform
