// The archiver's sandbox, entered in a child of the test: what it still
// allows (the files it holds open) and what it refuses.
#include "platform/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
};

/// In a child: enters the sandbox, then tries each thing; returns what it found.
int tryEverything(int readable, int writable) {
  int found = platform::enterSandbox() ? kEntered : 0;
  char byte = 0;
  if (pread(readable, &byte, 1, 0) == 1 && byte == 'k') found |= kReadWorks;
  if (write(writable, "w", 1) == 1) found |= kWriteWorks;
  if (open("/etc/passwd", O_RDONLY) == -1) found |= kOpenRefused;
  if (socket(AF_INET, SOCK_STREAM, 0) == -1) found |= kSocketRefused;
  pid_t started;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  if (posix_spawn(&started, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
    found |= kStartRefused;
  } else {
    waitpid(started, nullptr, 0);
  }
  if (!platform::enterSandbox()) found |= kSecondRefused;  // a refused filter changes nothing
  if (write(writable, "w", 1) != 1) found &= ~kWriteWorks;
  return found;
}

TEST(SandboxTest, OnlyTheOpenFilesStayWithinReach) {
  Sandbox sandbox;
  sandbox.writeFile("readable", "kept");
  int readable = open((sandbox.work() + "/readable").c_str(), O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(tryEverything(readable, pipeEnds[1]));
  close(pipeEnds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  char written[2];
  EXPECT_EQ(read(pipeEnds[0], written, 2), 2);
  close(pipeEnds[0]);
  close(readable);
  ASSERT_TRUE(WIFEXITED(status));
  int found = WEXITSTATUS(status);
  EXPECT_TRUE(found & kReadWorks);
  EXPECT_TRUE(found & kWriteWorks);
  if (std::getenv("KELVO_EMULATED") != nullptr || !kSandboxBuilt) {
    // The emulator refuses the filter, or the build leaves it out: all goes on as before.
    EXPECT_FALSE(found & kEntered);
    return;
  }
  EXPECT_TRUE(found & kEntered);
  EXPECT_TRUE(found & kOpenRefused);
  EXPECT_TRUE(found & kSocketRefused);
  EXPECT_TRUE(found & kStartRefused);
  EXPECT_TRUE(found & kSecondRefused);
}

}  // namespace
}  // namespace kelvo::test
