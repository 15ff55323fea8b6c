// Writing a file whole through the platform layer: every byte however the
// system takes them, and a pipe whose reader has gone told apart from any
// other failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/run_failure.h"
#include "platform/platform.h"

namespace kelvo::platform {
namespace {

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    reading = File(ends[0]);
    writing = File(ends[1]);
  }
  File reading;
  File writing;
};

TEST(FileTest, WriteSendsEveryByteThroughAPipeThatTakesThemInPieces) {
  Pipe pipe;
  // More than a pipe holds at once: the rest goes as the reader takes it.
  std::string bytes(300000, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i % 251);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pipe.reading.close();
    try {
      pipe.writing.write(bytes, "cannot write to the test's pipe");
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  pipe.writing.close();
  std::string got;
  char buffer[4096];
  for (std::size_t n; (n = pipe.reading.read(buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, bytes);
}

TEST(FileTest, AWriteToAPipeWithNoReaderSaysTheReaderHasGone) {
  Pipe pipe;
  pipe.reading.close();
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  try {
    pipe.writing.write("lost", "cannot write standard output");
    ADD_FAILURE() << "the write did not fail";
  } catch (const RunFailure& failure) {
    EXPECT_TRUE(failure.readerGone());
    EXPECT_STREQ(failure.what(), "cannot write standard output: Broken pipe");
  }
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(FileTest, AWriteThatFailsOtherwiseIsAnOrdinaryFailure) {
  Pipe pipe;
  try {
    pipe.reading.write("x", "cannot write a report");  // the read end takes no bytes
    ADD_FAILURE() << "the write did not fail";
  } catch (const RunFailure& failure) {
    EXPECT_FALSE(failure.readerGone());
    EXPECT_STREQ(failure.what(), "cannot write a report: Bad file descriptor");
  }
}

}  // namespace
}  // namespace kelvo::platform
