// Confinement on Linux: every descriptor closed but the archive's and the two
// outputs, no new privileges, then a seccomp filter that allows only reading
// the archive, writing the outputs, memory that is never executable, and
// ending. Every other call fails with EPERM, so that the archiver meets a
// clear error instead of a killed process.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/sandbox.h"
#include "platform/seccomp_filter.h"

namespace kelvo::platform {

void keepOnlyTheFilesOf(std::intptr_t readable) {
  // Past standard error, every descriptor goes but the readable one.
  auto kept = static_cast<unsigned>(readable);
  unsigned first = STDERR_FILENO + 1;
  if (kept >= first) {
    closeDescriptors(first, kept - 1);
    first = kept + 1;
  }
  closeDescriptors(first, ~0u);
  int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing == -1 || dup2(nothing, STDIN_FILENO) == -1) close(STDIN_FILENO);
  if (nothing > STDIN_FILENO) close(nothing);
}

namespace {

/// Installs the filter, no new privileges first; tells whether it took.
bool installFilter(std::vector<sock_filter> program) {
  if (program.empty()) return false;
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

bool enterSandbox(std::intptr_t readable) {
  return installFilter(seccompFilter(static_cast<std::uint32_t>(readable)));
}

bool enterHostSandbox(std::intptr_t readable, std::intptr_t socket) {
  return installFilter(
      seccompFilter(static_cast<std::uint32_t>(readable), static_cast<std::uint32_t>(socket)));
}

}  // namespace kelvo::platform
