// The archiver's sandbox, entered in a child of the test: what it still
// allows (the files it holds open) and what it refuses.
#include "platform/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/e2e_support.h"

extern char** environ;

namespace kelvo::test {
namespace {

#ifdef KELVO_NO_SANDBOX
constexpr bool kSandboxBuilt = false;  // the sanitizer builds
#else
constexpr bool kSandboxBuilt = true;
#endif

/// What the child found, one bit each, as its exit status.
enum Found {
  kEntered = 1,
  kReadWorks = 2,
  kWriteWorks = 4,
  kOpenRefused = 8,
  kSocketRefused = 16,
  kStartRefused = 32,
  kSecondRefused = 64,
  kOtherWriteRefused = 128,
};
/// What the child found of memory and of standard output, in a second run.
enum FoundOfMemory {
  kMemoryEntered = 1,
  kMappingWorks = 2,
  kExecutableMappingRefused = 4,
  kExecutableProtectionRefused = 8,
  kOutputReadRefused = 16,
};

/// In a child, standard output a file open for reading and writing: enters
/// the sandbox, then tries each thing; returns what it found.
int tryEverything(int readable, int other) {
  int found = platform::enterSandbox(readable) ? kEntered : 0;
  char byte = 0;
  if (pread(readable, &byte, 1, 0) == 1 && byte == 'k') found |= kReadWorks;
  if (write(STDOUT_FILENO, "w", 1) == 1) found |= kWriteWorks;
  if (write(other, "w", 1) == -1) found |= kOtherWriteRefused;
  if (open("/etc/passwd", O_RDONLY) == -1) found |= kOpenRefused;
  if (socket(AF_INET, SOCK_STREAM, 0) == -1) found |= kSocketRefused;
  pid_t started;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  if (posix_spawn(&started, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
    found |= kStartRefused;
  } else {
    waitpid(started, nullptr, 0);
  }
  if (!platform::enterSandbox(readable))
    found |= kSecondRefused;  // a refused filter changes nothing
  if (write(STDOUT_FILENO, "w", 1) != 1) found &= ~kWriteWorks;
  return found;
}

/// In a child, as above: tries memory and standard output; returns what it found.
int tryMemory(int readable) {
  int found = platform::enterSandbox(readable) ? kMemoryEntered : 0;
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) found |= kMappingWorks;
  if (mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
    found |= kExecutableMappingRefused;
  if (page != MAP_FAILED && mprotect(page, 4096, PROT_READ | PROT_EXEC) != 0)
    found |= kExecutableProtectionRefused;
  char byte;
  if (pread(STDOUT_FILENO, &byte, 1, 0) == -1 && read(STDOUT_FILENO, &byte, 1) == -1)
    found |= kOutputReadRefused;
  return found;
}

/// Runs a trial in a child whose standard output is a file holding "out";
/// returns its exit status and leaves what it wrote in `written`.
int inChild(Sandbox& sandbox, int (*trial)(int, int), std::string& written) {
  sandbox.writeFile("readable", "kept");
  sandbox.writeFile("output", "out");
  int readable = open((sandbox.work() + "/readable").c_str(), O_RDONLY);
  int output = open((sandbox.work() + "/output").c_str(), O_RDWR | O_APPEND);
  int other = open((sandbox.work() + "/other").c_str(), O_WRONLY | O_CREAT, 0600);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    _exit(trial(readable, other));
  }
  int status = 0;
  waitpid(child, &status, 0);
  for (int descriptor : {readable, output, other}) close(descriptor);
  written = sandbox.readFile("output");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SandboxTest, OnlyTheArchiveIsReadAndOnlyTheOutputsAreWritten) {
  Sandbox sandbox;
  std::string written;
  int found = inChild(sandbox, tryEverything, written);
  EXPECT_EQ(written, "outww");
  EXPECT_TRUE(found & kReadWorks);
  EXPECT_TRUE(found & kWriteWorks);
  if (sandboxRefused()) {
    EXPECT_FALSE(found & kEntered);
    return;
  }
  EXPECT_EQ(found, kEntered | kReadWorks | kWriteWorks | kOpenRefused | kSocketRefused |
                       kStartRefused | kSecondRefused | kOtherWriteRefused);
  EXPECT_EQ(sandbox.readFile("other"), "");
}

TEST(SandboxTest, NoMemoryBecomesExecutableAndStandardOutputIsNotRead) {
  Sandbox sandbox;
  std::string written;
  int found = inChild(
      sandbox, [](int readable, int) { return tryMemory(readable); }, written);
  EXPECT_TRUE(found & kMappingWorks);
  if (sandboxRefused()) return;
  EXPECT_EQ(found, kMemoryEntered | kMappingWorks | kExecutableMappingRefused |
                       kExecutableProtectionRefused | kOutputReadRefused);
}

/// What the child found open once it kept only the archive's files, one bit each.
enum Kept { kInput = 1, kOutput = 2, kError = 4, kReadable = 8, kAnyOther = 16, kInputEmpty = 32 };

/// In a child, another file and a copy of the readable one open besides:
/// keeps only the readable file and the standard streams, enters the
/// sandbox, and returns which descriptors below 256 were still open.
int keptDescriptors(int readable, int) {
  if (dup(readable) == -1) return 0;
  platform::keepOnlyTheFilesOf(readable);
  char byte;
  int found = read(STDIN_FILENO, &byte, 1) == 0 ? kInputEmpty : 0;
  platform::enterSandbox(readable);
  // close() is allowed in the sandbox, and tells which descriptors were open.
  for (int descriptor = 0; descriptor < 256; ++descriptor) {
    if (close(descriptor) != 0) continue;
    found |= descriptor == STDIN_FILENO    ? kInput
             : descriptor == STDOUT_FILENO ? kOutput
             : descriptor == STDERR_FILENO ? kError
             : descriptor == readable      ? kReadable
                                           : kAnyOther;
  }
  return found;
}

TEST(SandboxTest, TheArchiverKeepsOnlyTheArchiveAndItsOutputs) {
  if (!kSandboxBuilt) GTEST_SKIP() << "the sanitizer builds keep every descriptor";
  Sandbox sandbox;
  std::string written;
  EXPECT_EQ(inChild(sandbox, keptDescriptors, written),
            kInput | kOutput | kError | kReadable | kInputEmpty);
}

}  // namespace
}  // namespace kelvo::test
