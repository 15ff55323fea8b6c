// The user's character set on POSIX, from the locale.
#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/locale.h"

namespace kelvo::platform {
namespace {

/// Converts one multi-byte character of the locale's set there and back: the
/// C library loads the set's converter on the first such conversion, and must
/// do so now, while the archiver may still open its files, not once it is
/// confined and the load would fail and leave names to look like ASCII.
void loadTheConverter() {
  for (wchar_t wide : {L'\u3042', L'\u4e00', L'\u00e9', L'\u0430'}) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t size = std::wcrtomb(bytes, wide, &state);
    if (size == static_cast<std::size_t>(-1) || size < 2) continue;
    wchar_t back;
    state = {};
    std::mbrtowc(&back, bytes, size, &state);
    return;
  }
}

/// Reads the locale from the environment for its character set's C1 controls.
C1Controls c1ControlsOfTheLocale() {
  // The locale is taken from the environment to read its character set. The
  // C locale is put back, so that nothing else changes with it, except under
  // a multi-byte set other than UTF-8: its characters are read by the C
  // library, in that locale.
  std::setlocale(LC_CTYPE, "");
  C1Controls c1 = c1ControlsForCodeset(nl_langinfo(CODESET), MB_CUR_MAX);
  if (c1 != C1Controls::multiByte) std::setlocale(LC_CTYPE, "C");
  if (c1 == C1Controls::multiByte) loadTheConverter();
  return c1;
}

}  // namespace

C1Controls terminalC1Controls() {
  // Read once a process: the bundled archiver's child, forked after Kelvo
  // read it, finds the answer and the locale in place and spends none of its
  // start on loading them again.
  static const C1Controls c1 = c1ControlsOfTheLocale();
  return c1;
}

}  // namespace kelvo::platform
