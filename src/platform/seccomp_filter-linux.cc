// The archiver's seccomp filter: the architecture checked, then a test of
// each named call, then refusal, then the decisions the tests jump to.
//
// It begins by loading the call's instruction pointer, which it never tests.
// Since Linux 5.11 the kernel walks a new filter once for every call number,
// to cache the calls it allows whatever their arguments; that walk stops at
// the first load of anything but the number or the architecture. Walked to
// its end, this filter took more than twice as long to install, a cost that
// every archive of a batch pays; the few calls it would have cached (close,
// brk, exit) run the filter instead, some nanoseconds each.
#include <errno.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/seccomp_filter.h"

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

/// Returns the calls an archiver host adds whatever their arguments: a child
/// forked, a descriptor placed at a fixed number, a child waited for.
std::vector<long> hostCalls() {
  return {
      SYS_clone,
      SYS_wait4,
      SYS_dup3,
#ifdef SYS_dup2
      SYS_dup2,
#endif
  };
}

/// Returns the calls that take or send a message on a socket, its first argument.
std::vector<long> messageCalls() {
  return {
#ifdef SYS_recvmsg
      SYS_recvmsg,
#endif
#ifdef SYS_sendmsg
      SYS_sendmsg,
#endif
  };
}

/// Returns the socket multiplexer of the architectures that have one, where
/// the C library may take or send a message through it.
std::vector<long> multiplexedCalls() {
  return {
#ifdef SYS_socketcall
      SYS_socketcall,
#endif
  };
}

// The socket multiplexer's numbers of recvmsg and sendmsg (linux/net.h).
constexpr std::uint32_t kMultiplexedSendmsg = 16;
constexpr std::uint32_t kMultiplexedRecvmsg = 17;

constexpr sock_filter kAllow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
constexpr sock_filter kRefuse = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);

/// Returns the instruction that loads the low 32 bits of a call's argument,
/// where this architecture's byte order puts them in the 64 bits it is given.
sock_filter loadArgument(std::size_t index) {
  std::size_t low = std::endian::native == std::endian::big ? 4 : 0;
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index + low));
}

/// Returns the instructions that decide a call of the rule, its number matched.
std::vector<sock_filter> decisionOf(CallRule rule, std::uint32_t readable, std::uint32_t socket) {
  switch (rule) {
    case CallRule::kAllowed:
      return {kAllow};
    case CallRule::kOnTheReadable:
      return {loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, readable, 0, 1), kAllow,
              kRefuse};
    case CallRule::kOnTheOutputs:
      return {loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 2, 0),
              BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDERR_FILENO, 1, 0), kRefuse, kAllow};
    case CallRule::kNeverExecutable:
      return {loadArgument(2), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1), kRefuse,
              kAllow};
    case CallRule::kOnTheSocket:
      return {loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, socket, 0, 1), kAllow, kRefuse};
    case CallRule::kMessagesOnly:
      return {loadArgument(0), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kMultiplexedSendmsg, 2, 0),
              BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kMultiplexedRecvmsg, 1, 0), kRefuse, kAllow};
  }
  return {kRefuse};
}

/// Every rule: each has one decision in the filter.
constexpr CallRule kRules[] = {CallRule::kAllowed,      CallRule::kOnTheReadable,
                               CallRule::kOnTheOutputs, CallRule::kNeverExecutable,
                               CallRule::kOnTheSocket,  CallRule::kMessagesOnly};

}  // namespace

std::vector<std::pair<std::uint32_t, CallRule>> namedCalls(bool host) {
  std::vector<std::pair<std::uint32_t, CallRule>> calls;
  auto name = [&calls](const std::vector<long>& numbers, CallRule rule) {
    for (long number : numbers) calls.emplace_back(static_cast<std::uint32_t>(number), rule);
  };
  name(allowedCalls(), CallRule::kAllowed);
  name(readingCalls(), CallRule::kOnTheReadable);
  name(writingCalls(), CallRule::kOnTheOutputs);
  name(mappingCalls(), CallRule::kNeverExecutable);
  if (host) {
    name(hostCalls(), CallRule::kAllowed);
    name(messageCalls(), CallRule::kOnTheSocket);
    name(multiplexedCalls(), CallRule::kMessagesOnly);
  }
  return calls;
}

std::vector<sock_filter> seccompFilter(std::uint32_t readable,
                                       std::optional<std::uint32_t> socket) {
  if (kArchitecture == 0) return {};
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      kRefuse,
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  // Each named call's test jumps to its rule's decision; the decisions, one
  // a rule, follow the tests and the refusal, which keeps the filter short.
  std::vector<std::pair<std::uint32_t, CallRule>> calls = namedCalls(socket.has_value());
  std::size_t decisions = program.size() + calls.size() + 1;
  std::size_t decisionAt[std::size(kRules)] = {};  // by the rule's value
  std::vector<sock_filter> decided;
  for (CallRule rule : kRules) {
    decisionAt[static_cast<std::size_t>(rule)] = decisions + decided.size();
    std::vector<sock_filter> decision = decisionOf(rule, readable, socket.value_or(0));
    decided.insert(decided.end(), decision.begin(), decision.end());
  }
  for (const auto& [call, rule] : calls) {
    std::size_t after = program.size() + 1;
    program.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call,
                 static_cast<std::uint8_t>(decisionAt[static_cast<std::size_t>(rule)] - after), 0));
  }
  program.push_back(kRefuse);
  program.insert(program.end(), decided.begin(), decided.end());
  return program;
}

}  // namespace kelvo::platform
