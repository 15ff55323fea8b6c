#pragma once
// The user's character set, as far as a terminal's controls go; shared by
// Kelvo and its archiver, which both keep controls off the terminal.
#include "base/text.h"

namespace kelvo::platform {

/// Returns how the user's terminal writes C1 controls: by the locale's
/// character set (POSIX), or by the console's code page (Windows).
/// On POSIX it is read once a process, on the first call.
C1Controls terminalC1Controls();

}  // namespace kelvo::platform
