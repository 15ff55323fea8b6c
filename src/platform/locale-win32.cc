// The user's character set on Windows, from the console's code page.
#include <windows.h>

#include "platform/locale.h"

namespace kelvo::platform {

C1Controls terminalC1Controls() {
  // The single-byte code pages of a console show 80h-9Fh as letters.
  return GetConsoleOutputCP() == CP_UTF8 ? C1Controls::utf8 : C1Controls::none;
}

}  // namespace kelvo::platform
