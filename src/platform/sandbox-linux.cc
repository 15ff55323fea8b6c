// Confinement on Linux: no new privileges, then a seccomp filter that allows
// only the calls that reading an open file, writing one, managing memory and
// ending need. Every other call fails with EPERM, so that the archiver meets
// a clear error instead of a killed process.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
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

/// Returns the calls that stay allowed, as this architecture names them.
std::vector<long> allowedCalls() {
  return {
      SYS_read,
      SYS_write,
      SYS_writev,
      SYS_close,
      SYS_brk,
      SYS_munmap,
      SYS_mremap,
      SYS_madvise,
      SYS_mprotect,
      SYS_exit,
      SYS_exit_group,
      SYS_rt_sigreturn,
      SYS_rt_sigprocmask,
#ifdef SYS_futex
      SYS_futex,  // taken by the C++ runtime's locks, which an exception passes
#endif
#ifdef SYS_futex_time64
      SYS_futex_time64,
#endif
#ifdef SYS_pread64
      SYS_pread64,
#endif
#ifdef SYS_lseek
      SYS_lseek,
#endif
#ifdef SYS__llseek
      SYS__llseek,
#endif
#ifdef SYS_mmap
      SYS_mmap,
#endif
#ifdef SYS_mmap2
      SYS_mmap2,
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

/// Returns the filter: the architecture checked, then each allowed call.
std::vector<sock_filter> filterProgram() {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long call : allowedCalls()) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  return program;
}

}  // namespace

bool enterSandbox() {
  if (kArchitecture == 0) return false;
  std::vector<sock_filter> program = filterProgram();
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace kelvo::platform
