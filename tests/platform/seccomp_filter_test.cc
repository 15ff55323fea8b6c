// The archiver's seccomp filter, run here by a small interpreter of classic
// BPF as the kernel runs it: each call number's verdict is its named rule's.
#include "platform/seccomp_filter.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kelvo::platform {
namespace {

constexpr std::uint32_t kReadable = 7;
constexpr std::uint32_t kSocket = 5;
constexpr std::uint32_t kMultiplexedSendmsg = 16;  // the socket multiplexer's numbers
constexpr std::uint32_t kMultiplexedRecvmsg = 17;
constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;

/// Runs the program on a call as the kernel would; returns what it returned,
/// or 0 (kill) for a jump out of the program or an instruction this filter
/// should never hold.
std::uint32_t interpret(const std::vector<sock_filter>& program, const seccomp_data& call) {
  unsigned char bytes[sizeof call];
  std::memcpy(bytes, &call, sizeof call);
  std::uint32_t loaded = 0;
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& at = program[pc];
    switch (at.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (at.k + 4 > sizeof bytes) return 0;
        std::memcpy(&loaded, bytes + at.k, 4);
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += loaded == at.k ? at.jt : at.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += loaded >= at.k ? at.jt : at.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (loaded & at.k) != 0 ? at.jt : at.jf;
        break;
      case BPF_RET | BPF_K:
        return at.k;
      default:
        return 0;
    }
  }
  return 0;
}

/// Returns the verdict the rule gives a call of these first and third
/// arguments. The kernel takes a descriptor's low 32 bits alone.
std::uint32_t verdictOf(CallRule rule, std::uint64_t first, std::uint64_t third) {
  auto descriptor = static_cast<std::uint32_t>(first);
  bool allowed = false;
  switch (rule) {
    case CallRule::kAllowed:
      allowed = true;
      break;
    case CallRule::kOnTheReadable:
      allowed = descriptor == kReadable;
      break;
    case CallRule::kOnTheOutputs:
      allowed = descriptor == STDOUT_FILENO || descriptor == STDERR_FILENO;
      break;
    case CallRule::kNeverExecutable:
      allowed = (third & PROT_EXEC) == 0;
      break;
    case CallRule::kOnTheSocket:
      allowed = descriptor == kSocket;
      break;
    case CallRule::kMessagesOnly:
      allowed = descriptor == kMultiplexedSendmsg || descriptor == kMultiplexedRecvmsg;
      break;
  }
  return allowed ? SECCOMP_RET_ALLOW : kRefused;
}

seccomp_data callOf(std::uint32_t arch, std::uint32_t number, std::uint64_t first,
                    std::uint64_t third) {
  seccomp_data call{};
  call.nr = static_cast<int>(number);
  call.arch = arch;
  call.args[0] = first;
  call.args[2] = third;
  return call;
}

/// Returns this architecture's number, as the filter's first test wants it.
std::uint32_t nativeArchitecture(const std::vector<sock_filter>& program) {
  auto test = std::find_if(program.begin(), program.end(), [](const sock_filter& at) {
    return at.code == (BPF_JMP | BPF_JEQ | BPF_K);
  });
  return test == program.end() ? 0 : test->k;
}

class SeccompFilterTest : public testing::TestWithParam<bool> {};

TEST_P(SeccompFilterTest, EveryCallNumberMeetsItsNamedRuleAndNoOtherIsAllowed) {
  bool host = GetParam();
  std::vector<sock_filter> program =
      host ? seccompFilter(kReadable, kSocket) : seccompFilter(kReadable);
  if (program.empty()) GTEST_SKIP() << "no filter for this architecture";
  std::vector<std::pair<std::uint32_t, CallRule>> calls = namedCalls(host);
  ASSERT_GE(calls.size(), host ? 15u : 10u);
  std::uint32_t arch = nativeArchitecture(program);
  const std::uint64_t firsts[] = {0,
                                  1,
                                  2,
                                  3,
                                  kReadable,
                                  kReadable + 1,
                                  1ull << 32 | kReadable,
                                  kSocket,
                                  1ull << 32 | kSocket,
                                  kMultiplexedSendmsg,
                                  kMultiplexedRecvmsg,
                                  18};
  const std::uint64_t thirds[] = {PROT_READ, PROT_READ | PROT_WRITE, PROT_READ | PROT_EXEC};
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t number = 0; number < 4096; ++number) numbers.push_back(number);
  for (std::uint32_t high : {0x40000000u, 0x80000000u, 0xffffffffu}) {
    numbers.push_back(high);
    for (const auto& named : calls) numbers.push_back(named.first | high);  // x32's numbers
  }
  for (std::uint32_t number : numbers) {
    auto named = std::find_if(calls.begin(), calls.end(),
                              [number](const auto& call) { return call.first == number; });
    for (std::uint64_t first : firsts) {
      for (std::uint64_t third : thirds) {
        std::uint32_t expected =
            named == calls.end() ? kRefused : verdictOf(named->second, first, third);
        SCOPED_TRACE(testing::Message()
                     << "call " << number << ", arguments " << first << ", " << third);
        EXPECT_EQ(interpret(program, callOf(arch, number, first, third)), expected);
        EXPECT_EQ(interpret(program, callOf(arch ^ 1, number, first, third)), kRefused);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ArchiverAndHost, SeccompFilterTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Host" : "Archiver";
                         });

TEST_P(SeccompFilterTest, NoCallTheArchiverIsRefusedIsAllowedWithoutTheHostsRules) {
  // The host adds forking, waiting, placing descriptors and its socket's
  // messages; it opens nothing, and nothing the archiver may not do besides.
  std::vector<std::pair<std::uint32_t, CallRule>> archiver = namedCalls(false);
  for (const auto& [number, rule] : namedCalls(GetParam())) {
    bool named =
        std::find(archiver.begin(), archiver.end(), std::pair(number, rule)) != archiver.end();
    bool hosts = rule == CallRule::kOnTheSocket || rule == CallRule::kMessagesOnly ||
                 number == SYS_clone || number == SYS_wait4 || number == SYS_dup3
#ifdef SYS_dup2
                 || number == SYS_dup2
#endif
        ;
    EXPECT_TRUE(named || (GetParam() && hosts)) << "call " << number;
  }
}

TEST(SeccompFilterTest, TheKernelsWalkOfEveryCallNumberStopsAtTheFirstInstruction) {
  // On installing a filter, the kernel runs it for every call number with
  // nothing known but the number and the architecture, and stops where it
  // loads anything else. Walked to the end, this filter took longer to
  // install than the fork of the process it confines.
  std::vector<sock_filter> program = seccompFilter(kReadable);
  if (program.empty()) GTEST_SKIP() << "no filter for this architecture";
  const sock_filter& first = program.front();
  EXPECT_EQ(first.code, BPF_LD | BPF_W | BPF_ABS);
  EXPECT_NE(first.k, offsetof(seccomp_data, nr));
  EXPECT_NE(first.k, offsetof(seccomp_data, arch));
}

}  // namespace
}  // namespace kelvo::platform
