#pragma once
// The seccomp filter of the archiver's confinement on Linux, as a program of
// classic BPF: built here, entered by the sandbox.

#include <linux/filter.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvo::platform {

/// What the filter lets a call do; a call it does not name fails.
enum class CallRule {
  kAllowed,          // whatever its arguments
  kOnTheReadable,    // reading or seeking the readable file, its first argument
  kOnTheOutputs,     // writing standard output or standard error, its first argument
  kNeverExecutable,  // mapping or protecting memory, its third argument no PROT_EXEC
};

/// Returns the calls the filter names, by this architecture's numbers, with their rules.
std::vector<std::pair<std::uint32_t, CallRule>> namedCalls();

/// Returns the filter for a process whose one readable file is `readable`;
/// empty where this architecture is not known here.
std::vector<sock_filter> seccompFilter(std::uint32_t readable);

}  // namespace kelvo::platform
