#pragma once
// The seccomp filter of the archiver's confinement on Linux, as a program of
// classic BPF: built here, entered by the sandbox.

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::platform {

/// What the filter lets a call do; a call it does not name fails.
enum class CallRule {
  kAllowed,          // whatever its arguments
  kOnTheReadable,    // reading or seeking the readable file, its first argument
  kOnTheOutputs,     // writing standard output or standard error, its first argument
  kNeverExecutable,  // mapping or protecting memory, its third argument no PROT_EXEC
  kOnTheSocket,      // receiving or sending on the host's socket, its first argument
  kMessagesOnly,     // the socket multiplexer, its first argument SYS_RECVMSG or SYS_SENDMSG
};

/// Returns the calls the filter names, by this architecture's numbers, with
/// their rules: an archiver's, or with `host` an archiver host's too.
std::vector<std::pair<std::uint32_t, CallRule>> namedCalls(bool host = false);

/// Returns the filter for a process whose one readable file is `readable`;
/// with a socket, for an archiver host, which takes archives on the socket
/// and lists each in a child it forks and waits for, the child keeping the
/// filter. Empty where this architecture is not known here.
std::vector<sock_filter> seccompFilter(std::uint32_t readable,
                                       std::optional<std::uint32_t> socket = std::nullopt);

}  // namespace kelvo::platform
