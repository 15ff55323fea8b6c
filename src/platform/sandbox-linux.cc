// Confinement on Linux: every descriptor closed but the archive's and the two
// outputs, no new privileges, then a seccomp filter that allows only reading
// the archive, writing the outputs, memory that is never executable, and
// ending. Every other call fails with EPERM, so that the archiver meets a
// clear error instead of a killed process.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sandbox.h"

namespace kelvo::platform {
namespace {

// The system call numbers below are this architecture's own; a call made
// through another one (the 32-bit calls of a 64-bit process) fails too.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArchitecture = AUDIT_ARCH_I386;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr unsigned kArchitecture = AUDIT_ARCH_ARM;
#elif defined(__s390x__)
constexpr unsigned kArchitecture = AUDIT_ARCH_S390X;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr unsigned kArchitecture = AUDIT_ARCH_PPC64LE;
#elif defined(__mips__) && defined(__MIPSEL__) && defined(_ABI64)
constexpr unsigned kArchitecture = AUDIT_ARCH_MIPSEL64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned kArchitecture = AUDIT_ARCH_RISCV64;
#else
constexpr unsigned kArchitecture = 0;  // not known here: no filter
#endif

/// Returns the calls that stay allowed whatever their arguments, as this
/// architecture names them.
std::vector<long> allowedCalls() {
  return {
      SYS_close,           SYS_brk,          SYS_munmap,         SYS_mremap, SYS_madvise, SYS_exit,
      SYS_exit_group,      SYS_rt_sigreturn, SYS_rt_sigprocmask,
#ifdef SYS_futex
      SYS_futex,  // taken by the C++ runtime's locks, which an exception passes
#endif
#ifdef SYS_futex_time64
      SYS_futex_time64,
#endif
#ifdef SYS_sigreturn
      SYS_sigreturn,
#endif
#ifdef SYS_clock_gettime
      SYS_clock_gettime,
#endif
#ifdef SYS_clock_gettime64
      SYS_clock_gettime64,
#endif
  };
}

/// Returns the calls that read or seek a descriptor, its first argument.
std::vector<long> readingCalls() {
  return {
      SYS_read,
#ifdef SYS_pread64
      SYS_pread64,
#endif
#ifdef SYS_lseek
      SYS_lseek,
#endif
#ifdef SYS__llseek
      SYS__llseek,
#endif
  };
}

/// Returns the calls that write a descriptor, its first argument.
std::vector<long> writingCalls() {
  return {SYS_write, SYS_writev};
}

/// Returns the calls that map or protect memory, their third argument the protection.
std::vector<long> mappingCalls() {
  return {
      SYS_mprotect,
#ifdef SYS_mmap
      SYS_mmap,
#endif
#ifdef SYS_mmap2
      SYS_mmap2,
#endif
  };
}

constexpr sock_filter kAllow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
constexpr sock_filter kRefuse = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);

/// Returns the instruction that loads the low 32 bits of a call's argument,
/// where this architecture's byte order puts them in the 64 bits it is given.
sock_filter loadArgument(std::size_t index) {
  std::size_t low = std::endian::native == std::endian::big ? 4 : 0;
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index + low));
}

/// Appends the test of a call: when it is the call, the check decides and
/// the program ends there; else the call's number stays loaded for the next test.
void appendCall(std::vector<sock_filter>& program, long call,
                const std::vector<sock_filter>& check) {
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0,
                             static_cast<std::uint8_t>(check.size())));
  program.insert(program.end(), check.begin(), check.end());
}

/// Returns the filter: the architecture checked, then each call, then refusal.
std::vector<sock_filter> filterProgram(std::uint32_t readable) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      kRefuse,
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long call : allowedCalls()) appendCall(program, call, {kAllow});
  const std::vector<sock_filter> onTheReadable = {
      loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, readable, 0, 1), kAllow, kRefuse};
  for (long call : readingCalls()) appendCall(program, call, onTheReadable);
  const std::vector<sock_filter> onTheOutputs = {
      loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDERR_FILENO, 1, 0), kRefuse, kAllow};
  for (long call : writingCalls()) appendCall(program, call, onTheOutputs);
  const std::vector<sock_filter> neverExecutable = {
      loadArgument(2), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1), kRefuse, kAllow};
  for (long call : mappingCalls()) appendCall(program, call, neverExecutable);
  program.push_back(kRefuse);
  return program;
}

/// Closes the descriptors from `first` to `last`, both included.
void closeRange(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Without close_range (an older kernel, an emulator): each one up to the limit of open files.
  rlimit limit{};
  unsigned highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                         ? static_cast<unsigned>(limit.rlim_cur)
                         : 65536;
  for (unsigned descriptor = first; descriptor <= std::min(last, highest); ++descriptor)
    close(static_cast<int>(descriptor));
}

}  // namespace

void keepOnlyTheFilesOf(std::intptr_t readable) {
  // Past standard error, every descriptor goes but the readable one.
  auto kept = static_cast<unsigned>(readable);
  unsigned first = STDERR_FILENO + 1;
  if (kept >= first) {
    closeRange(first, kept - 1);
    first = kept + 1;
  }
  closeRange(first, ~0u);
  int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing == -1 || dup2(nothing, STDIN_FILENO) == -1) close(STDIN_FILENO);
  if (nothing > STDIN_FILENO) close(nothing);
}

bool enterSandbox(std::intptr_t readable) {
  if (kArchitecture == 0) return false;
  std::vector<sock_filter> program = filterProgram(static_cast<std::uint32_t>(readable));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace kelvo::platform
